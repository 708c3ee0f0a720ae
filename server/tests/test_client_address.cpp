// Which address the rate limits count a request against: X-Forwarded-For counts only from a
// proxy the operator listed, and only its rightmost untrusted entry.
#include "http/ClientAddress.h"

#include <gtest/gtest.h>

namespace {

// One scenario: the connection's peer, the X-Forwarded-For header lines, the listed proxies and
// the address the limits should count.
struct Case {
    const char* name;
    std::string remote;
    std::vector<std::string> forwardedFor; // one header line each
    std::vector<std::string> trusted;
    std::string expected;
};

TEST(ClientAddress, BelievesTheHeaderOnlyFromTrustedProxies) {
    const std::string balancer = "10.0.0.10";
    const std::vector<Case> cases{
        {"no proxy listed: the header is anyone's to write", "203.0.113.7", {"198.51.100.1"}, {},
         "203.0.113.7"},
        {"a client that is not the listed proxy", "203.0.113.7", {"198.51.100.1"}, {balancer},
         "203.0.113.7"},
        {"the balancer names the client", balancer, {"203.0.113.7"}, {balancer}, "203.0.113.7"},
        {"what the client wrote itself stands further left", balancer,
         {"198.51.100.1, 203.0.113.7"}, {balancer}, "203.0.113.7"},
        {"a chain of listed proxies", balancer, {"198.51.100.1, 203.0.113.7, 10.0.0.9"},
         {balancer, "10.0.0.9"}, "203.0.113.7"},
        {"several header lines are one list", balancer, {"198.51.100.1", "203.0.113.7"},
         {balancer}, "203.0.113.7"},
        {"the balancer sent no header", balancer, {}, {balancer}, balancer},
        {"only proxies in the header", balancer, {"10.0.0.9"}, {balancer, "10.0.0.9"}, balancer},
        {"an empty entry: nothing left of it is believed", balancer, {"198.51.100.1, ,"},
         {balancer}, balancer},
    };
    for (const auto& c : cases) {
        // Labels any failure below with the case's name.
        SCOPED_TRACE(c.name);
        httplib::Request req;
        req.remote_addr = c.remote;
        // Each line becomes its own header of the same name, as a client or proxy sending several
        // lines would.
        for (const auto& line : c.forwardedFor)
            req.headers.emplace("X-Forwarded-For", line);
        // The trusted list is the only configuration clientAddress receives here.
        EXPECT_EQ(pellora::http::clientAddress(req, c.trusted), c.expected);
    }
}

} // namespace
