// The Debian packages set up as a merchant does, under each web server in
// CGI and in FastCGI mode: unpacked into a scratch root,
// /etc/module/kvlinfos.txt filled in, the sample configuration naming it,
// the sample order form posted. The page
// must aim at the file's servers whatever the request says.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <regex>

#include "form_page.h"
#include "tools/standin.h"
#include "webservers/webservers.h"

namespace {

const std::string kWorkRoot = WEB_WORK_DIR;
const std::string kDebDir = DEB_DIR;
const std::string kLockedDebDir = LOCKED_DEB_DIR;
const std::string kOrderForm = DEPLOY_DIR "/www/order.html";

using Fields = std::vector<std::pair<std::string, std::string>>;

// The package `name`_*.deb in `dir`, or an empty text.
std::string built_package(const std::string& dir, const std::string& name) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        std::string file = entry.path().filename().string();
        if (file.rfind(name + "_", 0) == 0 && entry.path().extension() == ".deb") return entry.path().string();
    }
    return "";
}

// What a browser posts for the page's first form: every named <input>
// but the submit button, with its value as written (references decoded).
Fields form_inputs(const std::string& page, std::string* action) {
    Fields fields;
    std::smatch m;
    std::regex form_tag("<form[^>]*action=\"([^\"]*)\"", std::regex::icase);
    if (std::regex_search(page, m, form_tag)) *action = m[1];
    std::regex input_tag("<input([^>]*)>", std::regex::icase);
    std::regex name_attr("name=\"([^\"]*)\"", std::regex::icase);
    std::regex value_attr("value=\"([^\"]*)\"", std::regex::icase);
    for (auto it = std::sregex_iterator(page.begin(), page.end(), input_tag); it != std::sregex_iterator(); ++it) {
        std::string attrs = (*it)[1];
        std::smatch n, v;
        if (attrs.find("type=\"submit\"") != std::string::npos || !std::regex_search(attrs, n, name_attr)) continue;
        std::string value = std::regex_search(attrs, v, value_attr) ? decode_references(v[1].str()) : "";
        fields.emplace_back(n[1], value);
    }
    return fields;
}

// The installed file with each NAME=value of `settings` written in place
// of its commented "#NAME=..." line, as the file's own comments tell the
// merchant to. Returns an empty text or which place is missing.
std::string fill_in(std::string* file, const Fields& settings) {
    for (const auto& [name, value] : settings) {
        std::string place = "\n#" + name + "=";
        std::size_t at = file->find(place);
        if (at == std::string::npos) return "the installed kvlinfos.txt has no place for " + name;
        std::size_t end = file->find('\n', at + 1);
        file->replace(at + 1, end - at - 1, name + "=" + value);
    }
    return "";
}

// A package under test: its name, its folder, the test that makes it.
struct Package {
    std::string name;
    std::string dir;
    std::string made_by;
};

class PackageSiteTest : public WebServerTestBase {
protected:
    virtual Package package() const { return {"module", kDebDir, "package.deb"}; }

    void prepare() override {
        Package p = package();
        std::string deb = built_package(p.dir, p.name);
        if (deb.empty())
            GTEST_SKIP() << "no " << p.name << "_*.deb in " << p.dir << " (the test " << p.made_by << " makes it)";
        ASSERT_EQ(standin.start(), "");
        std::string form;
        ASSERT_EQ(read_file(kOrderForm, &form), 0);
        ASSERT_EQ(prepare_package_site(kWorkRoot, "package-" + GetParam(), deb, {{"order.html", form}}, &site), "");
        if (fastcgi_mode(GetParam())) {
            site.fcgi_program = site.dir + "/root/usr/bin/module-fcgi";
            if (!std::filesystem::exists(site.fcgi_program)) GTEST_SKIP() << deb << " has no module-fcgi";
        }
        std::string file;
        ASSERT_EQ(read_file(site.parameter_file, &file), 0);
        // Slot 1 where nothing listens (the stand-in takes 127.0.0.1 alone),
        // so that the page names the first backup: both come from the file.
        ASSERT_EQ(fill_in(&file, {{"KVL_SITE", "1999888"},
                                  {"KVL_RANG", "32"},
                                  {"KVL_IDENTIFIANT", "2"},
                                  {"KVL_RETOUR", "montant:M;ref:R"},
                                  {"KVL_KORVEL", "http://127.0.0.2/cgi/pay"},
                                  {"KVL_BACKUP1", "http://127.0.0.1/cgi/pay"},
                                  {"KVL_PORT", std::to_string(standin.port)},
                                  {"KVL_ERREUR", "http://shop.example/erreur.html"}}),
                  "");
        ASSERT_EQ(write_file(site.parameter_file, file), 0);
    }

    // The sample order form as the web server hands it out, and the fields
    // a browser posts for it.
    Fields sample_order() {
        httplib::Client c("127.0.0.1", static_cast<int>(site.port));
        auto res = c.Get("/order.html");
        EXPECT_TRUE(res && res->status == 200) << logs();
        if (!res) return {};
        std::string action;
        Fields fields = form_inputs(res->body, &action);
        EXPECT_EQ(action, "/cgi-bin/module");
        return fields;
    }

    httplib::Result post_order(const Fields& fields) {
        httplib::Client c("127.0.0.1", static_cast<int>(site.port));
        c.set_read_timeout(20, 0);
        return c.Post("/cgi-bin/module", form_body(fields), "application/x-www-form-urlencoded");
    }

    // The payment page aims at the file's first backup, and the stand-in
    // there reads the file's numbers and the form's order.
    void expect_order_reaches_the_file_server(const httplib::Result& res) {
        ASSERT_TRUE(res) << httplib::to_string(res.error()) << logs();
        ASSERT_EQ(res->status, 200) << res->body << logs();
        PageForm page = read_page_form(res->body);
        ASSERT_TRUE(page.found) << res->body;
        EXPECT_EQ(page.action, "http://127.0.0.1/cgi/pay") << res->body;
        httplib::Client c("127.0.0.1", static_cast<int>(standin.port));
        auto answer = c.Post("/json/cgi/pay", form_body(page.fields), "application/x-www-form-urlencoded");
        ASSERT_TRUE(answer);
        nlohmann::json reading = nlohmann::json::parse(answer->body);
        const auto& data = reading.at("kvl_data");
        ASSERT_EQ(data.at("status"), "ok") << reading.dump(1);
        for (const auto& [name, value] : Fields{{"KVL_SITE", "1999888"},
                                                {"KVL_RANG", "32"},
                                                {"KVL_IDENTIFIANT", "2"},
                                                {"KVL_RETOUR", "montant:M;ref:R"},
                                                {"KVL_TOTAL", "1500"},
                                                {"KVL_DEVISE", "978"},
                                                {"KVL_CMD", "ORDER-0001"},
                                                {"KVL_PORTEUR", "client@shop.example"}})
            EXPECT_EQ(data.at("items").at(name), value) << name;
    }

    StandIn standin;
};

TEST_P(PackageSiteTest, TheSampleOrderGoesToTheServersOfTheInstalledFile) {
    Fields order = sample_order();
    for (const char* merchants : {"KVL_SITE", "KVL_RANG", "KVL_IDENTIFIANT", "KVL_KORVEL", "KVL_PORT"})
        for (const auto& field : order) EXPECT_NE(field.first, merchants) << "the sample order form sets it";
    expect_order_reaches_the_file_server(post_order(order));
}

// What a request adds to the sample order to choose other numbers and
// servers.
const Fields kOtherSide = {{"KVL_SITE", "7777777"},
                           {"KVL_RANG", "99"},
                           {"KVL_IDENTIFIANT", "9"},
                           {"KVL_KORVEL", "http://127.0.0.1/cgi/elsewhere"},
                           {"KVL_BACKUP1", "http://127.0.0.1/cgi/elsewhere"},
                           {"KVL_ERREUR", "http://elsewhere.example/"}};

// The file is read first: a request naming other numbers and servers
// changes neither what the payment server reads nor where the page posts.
TEST_P(PackageSiteTest, TheInstalledFileWinsOverTheRequest) {
    Fields order = sample_order();
    order.insert(order.end(), kOtherSide.begin(), kOtherSide.end());
    expect_order_reaches_the_file_server(post_order(order));
}

// An order the program refuses sends the shopper to the file's KVL_ERREUR.
TEST_P(PackageSiteTest, AWrongOrderGoesToTheErrorPageOfTheInstalledFile) {
    Fields order = sample_order();
    for (auto& field : order)
        if (field.first == "KVL_TOTAL") field.second = "1";  // 3 to 10 digits
    auto res = post_order(order);
    ASSERT_TRUE(res) << logs();
    EXPECT_EQ(res->status, 200);
    EXPECT_NE(res->body.find("CONTENT=\"0;URL=http://shop.example/erreur.html?NUMERR=-"), std::string::npos)
        << res->body;
}

// In FastCGI mode the file reaches the package's module-fcgi only through
// the KVL_OPT and KVL_MODE that the sample makes parameters of the request.
const auto kServers =
    ::testing::Values("lighttpd", "apache", "nginx", "lighttpd-fcgi", "apache-fcgi", "nginx-fcgi");

INSTANTIATE_TEST_SUITE_P(Servers, PackageSiteTest, kServers, server_test_name);

// The package of the locked build, module-locked, set up the same way.
class LockedPackageSiteTest : public PackageSiteTest {
protected:
    Package package() const override { return {"module-locked", kLockedDebDir, "package.deb_locked"}; }
};

// The default build looks for the mode text in the request first, so a
// request with its own (here: the request, then a file it names) chooses
// the sources itself; the locked build never takes the mode text, KVL_OPT
// or the servers from the request.
TEST_P(LockedPackageSiteTest, ARequestsOwnModeTextChangesNothing) {
    Fields order = sample_order();
    order.insert(order.end(), kOtherSide.begin(), kOtherSide.end());
    order.insert(order.end(), {{"KVL_MODE", "13"}, {"KVL_OPT", "kvlinfos.txt"}});
    expect_order_reaches_the_file_server(post_order(order));
}

INSTANTIATE_TEST_SUITE_P(Servers, LockedPackageSiteTest, kServers, server_test_name);

}  // namespace
