// The sources and their precedence: trimming, the mode text, the
// environment, the parameter file and the command line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "params/acquire.h"
#include "params/catalogue.h"
#include "params/cgi_request.h"
#include "params/errors.h"
#include "params/observer.h"
#include "params/sources.h"

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
// The C run-time library of Windows keeps no empty variable: setting one
// to the empty text removes it.
constexpr bool kEmptyVariables = false;
void set_variable(const char* name, const char* value) { _putenv_s(name, value); }
void unset_variable(const char* name) { _putenv_s(name, ""); }
char** environment() { return _environ; }
#else
constexpr bool kEmptyVariables = true;
void set_variable(const char* name, const char* value) { setenv(name, value, 1); }
void unset_variable(const char* name) { unsetenv(name); }
extern "C" char** environ;
char** environment() { return environ; }
#endif

std::string trimmed(std::string text) {
    return trim_blanks(text.data());
}

TEST(TrimBlanks, BlanksAndTabsBothEndsLineEndsOnlyAtTheEnd) {
    EXPECT_EQ(trimmed("  \tab c \t\r\n"), "ab c");
    EXPECT_EQ(trimmed(" \t "), "");
    EXPECT_EQ(trimmed("\r\nab"), "\r\nab");  // line ends at the start stay
    EXPECT_EQ(trimmed("ab\r \n"), "ab");
    EXPECT_EQ(trimmed(""), "");
    EXPECT_EQ(trim_blanks(nullptr), nullptr);
}

TEST(PlainFileName, RefusesPathsAndDots) {
    EXPECT_TRUE(plain_file_name("kvlinfos.txt"));
    EXPECT_TRUE(plain_file_name("..x"));
    EXPECT_FALSE(plain_file_name("."));
    EXPECT_FALSE(plain_file_name(".."));
    EXPECT_FALSE(plain_file_name("/etc/passwd"));
    EXPECT_FALSE(plain_file_name("sub/file"));
    EXPECT_FALSE(plain_file_name("..\\file"));
}

// Runs the sources in a scratch directory with a clean set of parameter
// variables and a given command line.
class Sources : public ::testing::Test {
protected:
    void SetUp() override {
        clear_parameter_environment();
        reset_acquisition();
        std::random_device seed;
        dir_ = fs::temp_directory_path() / ("sources_test." + std::to_string(seed()));
        ASSERT_TRUE(fs::create_directory(dir_));
        old_cwd_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override {
        fs::current_path(old_cwd_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
        EXPECT_FALSE(ec) << ec.message();
        clear_parameter_environment();
        reset_acquisition();
        set_command_line(0, nullptr);
    }
    static void clear_parameter_environment() {
        std::vector<std::string> names;
        for (char** e = environment(); *e != nullptr; ++e) {
            std::string entry = *e;
            if (entry.rfind("KVL", 0) == 0 || entry.rfind("ZEM_", 0) == 0) names.push_back(entry.substr(0, entry.find('=')));
        }
        for (const std::string& n : names) unset_variable(n.c_str());
    }
    void write_file(const char* name, const std::string& bytes) {
        std::ofstream(name, std::ios::binary) << bytes;
    }
    void command_line(std::vector<std::string> args) {
        args_ = std::move(args);
        argv_.clear();
        argv_.push_back(const_cast<char*>("module"));
        for (std::string& a : args_) argv_.push_back(a.data());
        argv_.push_back(nullptr);
        set_command_line(static_cast<int>(argv_.size() - 1), argv_.data());
    }

    fs::path dir_;
    fs::path old_cwd_;
    std::vector<std::string> args_;
    std::vector<char*> argv_;
};

TEST_F(Sources, DefaultModeReadsOnlyTheRequest) {
    set_variable("KVL_SITE", "7654321");
    split_request_text("KVL_RANG=01");
    EXPECT_EQ(read_sources(), 0);
    EXPECT_STREQ(param_value(P_MODE), "1");
    EXPECT_STREQ(param_value(P_RANG), "01");
    EXPECT_EQ(param_value(P_SITE), nullptr);
}

TEST_F(Sources, ModeOrderDecidesWhichValueWins) {
    set_variable("KVL_SITE", "7654321");
    set_variable("KVL_TXT", "");
    split_request_text("KVL_MODE=21&KVL_SITE=1234567&KVL_TXT=from+request");
    EXPECT_EQ(read_sources(), 0);
    EXPECT_STREQ(param_value(P_MODE), "21");
    EXPECT_STREQ(param_value(P_SITE), "7654321");
    // An empty environment value does not stop a later source.
    EXPECT_STREQ(param_value(P_TXT), "from request");
}

TEST_F(Sources, EnvironmentNameWinsOverAlias) {
    set_variable("KVL_MODE", "2");
    set_variable("ZEM_SITE", "1111111");
    set_variable("KVL_SITE", "2222222");
    EXPECT_EQ(read_sources(), 0);
    EXPECT_STREQ(param_value(P_SITE), "2222222");
}

TEST_F(Sources, EmptyModeReadsNothing) {
    if (!kEmptyVariables) GTEST_SKIP() << "no empty variable can exist here";
    set_variable("KVL_MODE", "");
    split_request_text("KVL_SITE=1234567");
    EXPECT_EQ(read_sources(), 0);
    EXPECT_STREQ(param_value(P_MODE), "");
    EXPECT_EQ(param_value(P_SITE), nullptr);
}

TEST_F(Sources, UnknownModeCharactersAreIgnored) {
    split_request_text("KVL_MODE=5x1&KVL_SITE=1234567");
    EXPECT_EQ(read_sources(), 0);
    EXPECT_STREQ(param_value(P_SITE), "1234567");
}

TEST_F(Sources, CommandLineModeFirstArgumentWinsAndValuesAreTrimmed) {
    command_line({"KVL_MODE=4", "KVL_SITE= 1234567 ", "KVL_SITE=7654321", "KVL_TIMEOUT1=5",
                  "KVL_TOTAL_MAJORE=100", "KVL_RANG =1", "ZEM_CMD=", "noequals"});
    EXPECT_EQ(read_sources(), 0);
    EXPECT_STREQ(param_value(P_MODE), "4");
    EXPECT_STREQ(param_value(P_SITE), "1234567");
    EXPECT_STREQ(param_value(P_TIMEOUT1), "5");
    EXPECT_EQ(param_value(P_TIMEOUT), nullptr);
    EXPECT_STREQ(param_value(P_TOTAL_MAJORE), "100");
    EXPECT_EQ(param_value(P_RANG), nullptr);
    EXPECT_EQ(param_value(P_CMD), nullptr);
}

TEST_F(Sources, CommandLineModeSearchStopsAtFirstModeArgument) {
    // An empty first KVL_MODE argument ends the search: the default "1".
    command_line({"KVL_MODE= ", "ZEM_MODE=4", "KVL_SITE=1234567"});
    EXPECT_EQ(read_sources(), 0);
    EXPECT_STREQ(param_value(P_MODE), "1");
    EXPECT_EQ(param_value(P_SITE), nullptr);
}

TEST_F(Sources, ParameterFileLines) {
    write_file("kvlinfos.txt",
               "  KVL_SITE = 1234567 \r\n"
               "# comment\n"
               "\n"
               "KVL_TXT=\n"
               "KVL_CMD=a=b\n"
               "=x\n"
               "KVL_PORTEUR=me@x.fr # site\n"
               "ZEM_RANG=01\n"
               "KVL_RANG=02\n"
               "NOT_A_PARAM=1\n"
               "KVL_DEVISE=978");  // no final line feed
    set_variable("KVL_MODE", "3");
    EXPECT_EQ(read_sources(), 0);
    EXPECT_STREQ(param_value(P_SITE), "1234567");
    EXPECT_EQ(param_value(P_TXT), nullptr);
    EXPECT_STREQ(param_value(P_CMD), "a=b");
    EXPECT_STREQ(param_value(P_PORTEUR), "me@x.fr # site");
    EXPECT_STREQ(param_value(P_RANG), "01");
    EXPECT_STREQ(param_value(P_DEVISE), "978");
}

TEST_F(Sources, ParameterFileErrorsKeepEarlierValues) {
    write_file("kvlinfos.txt", "KVL_SITE=1234567\nKVL_RANG 01\nKVL_CMD=x\n");
    set_variable("KVL_MODE", "34");
    command_line({"KVL_TOTAL=100"});
    EXPECT_EQ(read_sources(), E_FILE_LINE);
    EXPECT_STREQ(param_value(P_SITE), "1234567");
    EXPECT_EQ(param_value(P_CMD), nullptr);    // the rest of the file is not read
    EXPECT_EQ(param_value(P_TOTAL), nullptr);  // nor the rest of the mode text
}

TEST_F(Sources, ParameterFileLongLinesAndNulBytes) {
    // A line is read whole, however long: its tail never becomes a line.
    std::string cmd(5000, 'c');
    std::string bytes = "KVL_CMD=" + cmd + "KVL_SITE=7654321\n";
    bytes += std::string("KVL_TXT=ab\0KVL_RANG=99\n", 23);
    bytes += "KVL_RANG=01\n";
    write_file("params.txt", bytes);
    set_variable("KVL_MODE", "3");
    set_variable("KVL_OPT", "params.txt");
    EXPECT_EQ(read_sources(), 0);
    EXPECT_EQ(std::strlen(param_value(P_CMD)), 5000u + 16u);
    EXPECT_EQ(param_value(P_SITE), nullptr);
    EXPECT_STREQ(param_value(P_TXT), "ab");
    EXPECT_STREQ(param_value(P_RANG), "01");
}

TEST_F(Sources, ParameterFileThatCannotBeOpened) {
    set_variable("KVL_MODE", "3");
    EXPECT_EQ(read_sources(), E_FILE_OPEN);   // no kvlinfos.txt here
    if (kEmptyVariables) {
        set_variable("KVL_OPT", "");             // an empty name counts as given
        write_file("kvlinfos.txt", "KVL_SITE=1234567\n");
        EXPECT_EQ(read_sources(), E_FILE_OPEN);
    }
    ASSERT_TRUE(fs::create_directory("adir"));
    set_variable("KVL_OPT", "adir");
    EXPECT_EQ(read_sources(), E_FILE_OPEN);   // a directory cannot be read
}

TEST_F(Sources, FileNameFromTheRequestMustBePlain) {
    write_file("shop.txt", "KVL_SITE=1234567\n");
    ASSERT_TRUE(fs::create_directory("sub"));
    write_file("sub/shop.txt", "KVL_SITE=7654321\n");
    // Named in the request, read although '1' is not in the mode text.
    split_request_text("KVL_MODE=3&KVL_OPT=shop.txt");
    EXPECT_EQ(read_sources(), 0);
    EXPECT_STREQ(param_value(P_SITE), "1234567");

    for (const char* request : {"KVL_MODE=3&KVL_OPT=sub/shop.txt", "KVL_MODE=13&KVL_OPT=sub%2Fshop.txt",
                                "KVL_MODE=3&ZEM_OPT=..", "KVL_MODE=13&KVL_OPT=sub\\shop.txt"}) {
        reset_param_table();
        split_request_text(request);
        EXPECT_EQ(read_sources(), E_FILE_OPEN) << request;
        EXPECT_EQ(param_value(P_SITE), nullptr) << request;
    }
}

TEST_F(Sources, FileNameFromTheMerchantMayBeAPath) {
    ASSERT_TRUE(fs::create_directory("sub"));
    write_file("sub/shop.txt", "KVL_SITE=7654321\n");
    set_variable("KVL_OPT", "sub/shop.txt");
    command_line({"KVL_MODE=3"});
    EXPECT_EQ(read_sources(), 0);
    EXPECT_STREQ(param_value(P_SITE), "7654321");

    reset_param_table();
    unset_variable("KVL_OPT");
    command_line({"KVL_MODE=43", "KVL_OPT=sub/shop.txt"});
    EXPECT_EQ(read_sources(), 0);
    EXPECT_STREQ(param_value(P_SITE), "7654321");
}

TEST_F(Sources, RepeatedModeCharacterFillsOnlyWhatIsMissing) {
    write_file("kvlinfos.txt", "KVL_SITE=1234567\n");
    set_variable("KVL_MODE", "33");
    EXPECT_EQ(read_sources(), 0);
    EXPECT_STREQ(param_value(P_SITE), "1234567");
}

// What the observer heard in one reading of the sources.
struct Heard {
    std::string read;        // the characters read, in the order read
    std::size_t told = 0;    // characters told, read or skipped
    char setter[PARAM_COUNT] = {};
    const char* set_value[PARAM_COUNT] = {};
};

Heard* heard = nullptr;

const AcquisitionObserver kHeard = {
    [](int row, char source, int) {
        heard->setter[row] = source;
        heard->set_value[row] = param_value(row);
    },
    [](char mode, int) {
        heard->read += mode;
        ++heard->told;
    },
    [](char) { ++heard->told; },
    nullptr,
    nullptr,
};

// The catalogue as a reading left it: each row absent ("-") or its text
// with the source that set it ("default" when none of the sources did).
struct Outcome {
    int result;
    std::vector<std::string> rows;
    Heard heard;
};

Outcome outcome(int result, const Heard& h) {
    Outcome o{result, {}, h};
    for (int row = 0; row < PARAM_COUNT; ++row) {
        const char* v = param_value(row);
        std::string set_by = h.setter[row] != 0 && h.set_value[row] == v ? std::string(1, h.setter[row]) : "default";
        o.rows.push_back(v == nullptr ? "-" : std::string(v) + " from " + set_by);
    }
    return o;
}

// Whether `part` is `whole` with some characters left out.
bool subsequence(const std::string& part, const std::string& whole) {
    std::size_t at = 0;
    for (char c : whole) {
        if (at < part.size() && part[at] == c) ++at;
    }
    return at == part.size();
}

// Every mode text of up to five characters among 1, 2, 3, 4 and x, over
// inputs where a repeat could change something: a first file that names a
// second through KVL_OPT, an empty environment variable that the request
// turns back into an absent value, a command line naming a third file
// that does not exist (-5), and an empty KVL_OPT in the environment. The
// reading that skips repeats must leave the catalogue, the sources of its
// values and the result of reading every character in turn, and tell each
// character once.
TEST_F(Sources, RepeatsSkippedLeaveWhatReadingEveryCharacterLeaves) {
    write_file("kvlinfos.txt", "KVL_SITE=1111111\nKVL_OPT=second.txt\n");
    write_file("second.txt", "KVL_SITE=2222222\nKVL_RANG=02\nKVL_BKGD=file\n");
    struct Inputs {
        const char* name;
        const char* request;
        std::vector<std::pair<const char*, const char*>> env;
        std::vector<std::string> args;
    };
    const std::vector<Inputs> inputs = {
        {"a file naming a second", "KVL_TXT=request&KVL_CMD=C", {{"KVL_BKGD", ""}, {"KVL_TXT", ""}}, {"KVL_TOTAL=100"}},
        {"the command line naming a missing file", "KVL_DEVISE=978", {{"KVL_WAIT", ""}},
         {"KVL_OPT=third.txt", "KVL_CMD=A"}},
        {"an empty file name in the environment", "KVL_SITE=3333333", {{"KVL_OPT", ""}, {"KVL_BKGD", ""}}, {}},
        {"empty values in the request", "KVL_OPT=%00&KVL_BKGD=%00&ZEM_TXT=%00", {{"ZEM_OPT", "second.txt"}}, {}},
    };
    std::vector<std::string> modes = {""};
    for (int length = 1; length <= 5; ++length) {
        std::vector<std::string> longer;
        for (const std::string& m : modes) {
            if (static_cast<int>(m.size()) != length - 1) continue;
            for (char c : std::string("1234x")) longer.push_back(m + c);
        }
        modes.insert(modes.end(), longer.begin(), longer.end());
    }
    int cases = 0;
    for (const Inputs& in : inputs) {
        for (const std::string& mode : modes) {
            if (mode.empty()) continue;
            SCOPED_TRACE(std::string(in.name) + ", mode " + mode);
            auto prepare = [&] {
                reset_acquisition();
                clear_parameter_environment();
                for (const auto& [name, value] : in.env) set_variable(name, value);
                set_variable("KVL_MODE", mode.c_str());
                command_line(in.args);
                split_request_text(in.request);
            };
            Heard skipping, every;
            prepare();
            heard = &skipping;
            acquisition_observer = &kHeard;
            Outcome got = outcome(read_sources(), skipping);

            prepare();
            heard = &every;
            param_table[P_MODE].value = find_env_value("KVL_MODE", nullptr);
            kHeard.value_set(P_MODE, '2', 0);
            int result = 0;
            for (std::size_t i = 0; i < mode.size() && result == 0; ++i) {
                result = read_source(mode[i]);
                kHeard.source_read(mode[i], result);
            }
            Outcome want = outcome(result, every);
            acquisition_observer = nullptr;
            heard = nullptr;

            EXPECT_EQ(got.result, want.result);
            EXPECT_EQ(got.rows, want.rows);
            EXPECT_EQ(got.heard.told, want.heard.told);
            EXPECT_TRUE(subsequence(got.heard.read, want.heard.read)) << got.heard.read << " in " << want.heard.read;
            ++cases;
        }
    }
    EXPECT_EQ(cases, 4 * (5 + 25 + 125 + 625 + 3125));
}

}  // namespace
