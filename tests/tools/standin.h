// The stand-in payment server as the end-to-end tests run it: started on a
// loopback address and port, its URL read from its first line.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "payload/shown_bytes.h"
#include "support/run_program.h"
#include "support/service.h"

inline const std::string kPaymentStandin = PAYMENT_STANDIN;

struct StandIn {
    ScopedTempDir dir;
    Service service;
    std::string address = "127.0.0.1";
    unsigned port = 0;

    // Starts it on `address`:`want_port` (0: a free one). Returns an empty
    // text or why it did not come up.
    std::string start(const std::string& addr = "127.0.0.1", unsigned want_port = 0) {
        address = addr;
        std::string why = service.start(kPaymentStandin, {addr, std::to_string(want_port)},
                                        dir.path + "/standin.log");
        if (!why.empty()) return why;
        std::string prefix = "listening on http://" + addr + ":";
        if (!service.wait_for_log("/\n", 10)) return "no listening line: " + service.log();
        std::string log = service.log();
        std::size_t at = log.find(prefix);
        if (at == std::string::npos) return "unexpected first line: " + log;
        port = static_cast<unsigned>(std::stoul(log.substr(at + prefix.size())));
        return "";
    }
};

// The stand-in's way of showing bytes: the program's tools' own.
inline std::string shown(std::string_view bytes) { return shown_bytes(bytes); }

// The value of the first field `name` in the "fields" of a JSON answer,
// or nullptr.
inline const nlohmann::json* json_field(const nlohmann::json& answer, const std::string& name) {
    for (const auto& f : answer.at("fields"))
        if (f.at(0) == name) return &f.at(1);
    return nullptr;
}
