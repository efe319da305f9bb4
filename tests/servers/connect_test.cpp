// The probe and the server search on the scripted platform: every call of
// a probe failing in turn, the connect step's codes, the trace lines with
// their error numbers, sockets always closed, and the slot order.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "params/acquire.h"
#include "params/catalogue.h"
#include "servers/probe.h"
#include "servers/server_list.h"
#include "platform/platform.h"
#include "platform/platform_fake.h"

namespace {

class Probe : public ::testing::Test {
protected:
    void SetUp() override {
        reset_acquisition();
        fake_net_reset();
        param_table[P_PORT].value = "443";
    }
    void TearDown() override { reset_acquisition(); }

    // The probe's result and what it wrote, on port 443.
    static int probe(const char* url, long timeout, std::string* out, bool trace = false) {
        ::testing::internal::CaptureStdout();
        int result = probe_server(url, ProbeSettings{timeout, port_to_network(443), trace});
        std::fflush(stdout);
        *out = ::testing::internal::GetCapturedStdout();
        return result;
    }
};

std::string connect_line(long error, const char* host) {
    return "<CENTER><B>connect() erreur " + std::to_string(error) + " pour le serveur " + host +
           "</B></P></CENTER>\n";
}

TEST_F(Probe, ConnectsAfterTheWaitAndClosesTheSocket) {
    std::string out;
    EXPECT_EQ(probe("https://pay.example/cgi", 8, &out), 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(fake_net.hosts, std::vector<std::string>{"pay.example"});
    EXPECT_EQ(fake_net.waits, std::vector<long>{8});
    EXPECT_EQ(fake_net.open_sockets, 0);
    EXPECT_EQ(fake_net.last_port_be, 0xBB01);  // 443 in network order
    EXPECT_EQ(fake_net.calls.back(), FAKE_CLOSE);
}

// Each call of the probe fails in turn: the probe answers 0 with one trace
// line naming the right number, except where the failure is ignored.
TEST_F(Probe, EveryCallFailingInTurn) {
    struct Case {
        FakeCall fails;
        int connect_code;       // of connect_with_timeout, when it runs
        int probe_result;
        std::string trace;      // in trace mode
    };
    const Case cases[] = {
        {FAKE_RESOLVE, 0, 0, "<CENTER><B>gethostbyname() erreur 1 pour le serveur a&amp;b</B></P></CENTER>\n"},
        {FAKE_SOCKET, 0, 0, "<CENTER><B>socket() en erreur pour le serveur a&amp;b</B></P></CENTER>\n"},
        {FAKE_GETMODE, CONNECT_GETMODE, 0, connect_line(9, "a&amp;b")},
        {FAKE_SETMODE, CONNECT_SETMODE, 0, connect_line(9, "a&amp;b")},
        {FAKE_CONNECT, CONNECT_FAILED, 0, connect_line(9, "a&amp;b")},
        {FAKE_RESTORE, CONNECT_OK, 1, ""},
        {FAKE_WAIT, CONNECT_WAIT, 0, connect_line(9, "a&amp;b")},
        {FAKE_PENDING, CONNECT_GETERROR, 0, connect_line(9, "a&amp;b")},
        {FAKE_SHUTDOWN, CONNECT_OK, 1, ""},
        {FAKE_CLOSE, CONNECT_OK, 1, ""},
    };
    for (const Case& c : cases) {
        for (bool trace : {false, true}) {
            fake_net_reset();
            fake_net.fail_call = c.fails;
            fake_net.fail_errno = 9;
            std::string out;
            EXPECT_EQ(probe("http://a&b/x", 5, &out, trace), c.probe_result) << c.fails;
            EXPECT_EQ(out, trace ? c.trace : "") << c.fails;
            EXPECT_EQ(fake_net.open_sockets, 0) << c.fails;
            if (c.fails > FAKE_SOCKET && c.fails < FAKE_SHUTDOWN) {
                fake_net_reset();
                fake_net.fail_call = c.fails;
                EXPECT_EQ(connect_with_timeout(3, 0, 0, 5), c.connect_code) << c.fails;
            }
        }
    }
}

// After an attempt in progress the number shown is that of a connection in
// progress, whether the wait timed out or the server refused.
TEST_F(Probe, TimeOutAndRefusalShowTheInProgressNumber) {
    std::string out;
    fake_net.wait_result = 0;
    EXPECT_EQ(connect_with_timeout(3, 0, 0, 0), CONNECT_TIMEOUT);
    EXPECT_EQ(probe("https://pay.example", 0, &out, true), 0);
    EXPECT_EQ(out, connect_line(115, "pay.example"));

    fake_net_reset();
    fake_net.pending_error = 111;
    EXPECT_EQ(connect_with_timeout(3, 0, 0, 1), CONNECT_REFUSED);
    EXPECT_EQ(probe("https://pay.example", 1, &out, true), 0);
    EXPECT_EQ(out, connect_line(115, "pay.example"));

    // A connect that succeeds at once still waits for writability.
    fake_net_reset();
    fake_net.connect_at_once = true;
    EXPECT_EQ(connect_with_timeout(3, 0, 0, 1), CONNECT_OK);
    EXPECT_EQ(fake_net.waits.size(), 1u);
}

TEST_F(Probe, HostTooLongIsUnreachableWithoutLookupOrTrace) {
    std::string out;
    std::string url = "https://h/" + std::string(254, 'p');
    EXPECT_EQ(probe(url.c_str(), 1, &out, true), 0);
    EXPECT_EQ(out, "");
    EXPECT_TRUE(fake_net.calls.empty());
}

class Search : public Probe {};

TEST_F(Search, PortIsTheLow16BitsOfKvlPort) {
    param_table[P_PORT].value = "65979";  // 65536 + 443
    set_server_defaults();
    std::string url;
    EXPECT_EQ(select_server(url), 1);
    EXPECT_EQ(fake_net.last_port_be, 0xBB01);
}

// Trace mode is the catalogue's KVL_TRACE, any non-empty text, handed to
// each probe: a failed lookup writes its line inside the search's page.
TEST_F(Search, TraceModeReachesTheProbe) {
    for (const char* trace : {static_cast<const char*>(nullptr), "", "0"}) {
        reset_acquisition();
        fake_net_reset();
        param_table[P_TRACE].value = trace;
        set_server_defaults();
        fake_net.fail_call = FAKE_RESOLVE;  // only the first lookup fails
        std::string url;
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(select_server(url), 1);
        std::fflush(stdout);
        std::string out = ::testing::internal::GetCapturedStdout();
        bool on = trace != nullptr && trace[0] != '\0';
        EXPECT_EQ(out.find("<CENTER><B>gethostbyname() erreur 1 pour le serveur 127.0.0.1</B></P></CENTER>\n") !=
                      std::string::npos,
                  on)
            << out;
    }
}

TEST_F(Search, DefaultsThenSlotsInOrderUntilOneAnswers) {
    set_server_defaults();
    EXPECT_STREQ(param_value(P_KORVEL), "https://127.0.0.1/cgi/VAzired_pagepaiement.cgi");
    EXPECT_STREQ(param_value(P_BACKUP3), "https://127.0.0.4/cgi/VAzired_pagepaiement.cgi");
    EXPECT_EQ(param_value(P_BACKUP4), nullptr);
    EXPECT_STREQ(param_value(P_TIMEOUT), "8");
    EXPECT_STREQ(param_value(P_TIMEOUT4), "20");
    EXPECT_STREQ(param_value(P_VERSION), "302-FAKE");

    fake_net.fail_call = FAKE_RESOLVE;  // only the first lookup fails
    std::string url;
    EXPECT_EQ(select_server(url), 1);
    EXPECT_EQ(url, "https://127.0.0.2/cgi/VAzired_pagepaiement.cgi");
    EXPECT_EQ(fake_net.hosts, (std::vector<std::string>{"127.0.0.1", "127.0.0.2"}));
    EXPECT_EQ(fake_net.waits, std::vector<long>{10});
    EXPECT_EQ(fake_net.startups, 1);
    EXPECT_EQ(fake_net.cleanups, 1);
}

TEST_F(Search, NoServerAndFailedStartup) {
    param_table[P_BACKUP4].value = "http://five.example/";
    param_table[P_TIMEOUT4].value = "x";  // no digits: a single poll
    set_server_defaults();
    fake_net.wait_result = 0;
    std::string url = "stale";
    EXPECT_EQ(select_server(url), 0);
    EXPECT_EQ(url, "");
    EXPECT_EQ(fake_net.waits, (std::vector<long>{8, 10, 20, 20, 0}));
    EXPECT_EQ(fake_net.hosts.back(), "five.example");

    fake_net_reset();
    fake_net.startup_ok = false;
    EXPECT_EQ(select_server(url), 0);
    EXPECT_TRUE(fake_net.hosts.empty());
    EXPECT_EQ(fake_net.cleanups, 0);
}

// A time-out is read as a signed 32-bit long on every platform, i386
// included: texts beyond it are held at its bounds, never wrapped into a
// small or negative wait.
TEST_F(Search, TimeOutTextsBeyondThirtyTwoBitsAreHeldAtTheBounds) {
    param_table[P_TIMEOUT].value = "2147483647";
    param_table[P_TIMEOUT1].value = "2147483648";
    param_table[P_TIMEOUT2].value = "99999999999999999999999";
    param_table[P_TIMEOUT3].value = "-2147483649";
    param_table[P_BACKUP4].value = "http://five.example/";
    param_table[P_TIMEOUT4].value = "4294967297";  // 2^32 + 1 would wrap to 1
    set_server_defaults();
    fake_net.wait_result = 0;
    std::string url;
    EXPECT_EQ(select_server(url), 0);
    EXPECT_EQ(fake_net.waits,
              (std::vector<long>{2147483647L, 2147483647L, 2147483647L, -2147483647L - 1, 2147483647L}));
}

TEST_F(Search, MultiPaymentDefaultsAndMerchantUrlsUnchanged) {
    multi_payment_mode = true;
    param_table[P_BACKUP1].value = "http://mine.example/x";
    param_table[P_KORVEL].value = "";  // an empty URL gets the default too
    set_server_defaults();
    EXPECT_STREQ(param_value(P_KORVEL), "https://127.0.0.5/cgi/VAzired_pagepaiementmulti.cgi");
    EXPECT_STREQ(param_value(P_BACKUP1), "http://mine.example/x");
    EXPECT_STREQ(param_value(P_BACKUP2), "https://127.0.0.7/cgi/VAzired_pagepaiementmulti.cgi");
}

TEST_F(Search, OverlongUrlIsSkippedWithoutLookup) {
    std::string longer = "http://x/" + std::string(247, 'p');  // 256 characters
    param_table[P_KORVEL].value = longer.c_str();
    set_server_defaults();
    std::string url;
    EXPECT_EQ(select_server(url), 1);
    EXPECT_EQ(fake_net.hosts.front(), "127.0.0.2");
}

}  // namespace
