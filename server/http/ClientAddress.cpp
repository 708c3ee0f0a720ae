/*
 * Works out the client's address: when the connection's peer is one of the listed proxies, every
 * X-Forwarded-For header is flattened into one hop list and read from the right, and the first hop
 * that is not a listed proxy is returned; otherwise the peer's own address is returned.
 */
#include "http/ClientAddress.h"

#include <algorithm>

namespace pellora::http {

namespace {

// Strips spaces and tabs at both ends; an empty or all-blank piece comes back empty, which the
// caller reads as malformed.
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

} // namespace

std::string clientAddress(const httplib::Request& req,
                          const std::vector<std::string>& trustedProxies) {
    const auto trusted = [&](const std::string& address) {
        return std::ranges::find(trustedProxies, address) != trustedProxies.end();
    };
    if (!trusted(req.remote_addr))
        return req.remote_addr;
    // Several headers count as one list, in order.
    std::vector<std::string> hops;
    const auto count = req.get_header_value_count("X-Forwarded-For");
    for (size_t i = 0; i < count; ++i) {
        const auto value = req.get_header_value("X-Forwarded-For", i);
        size_t start = 0;
        for (;;) {
            const auto comma = value.find(',', start);
            hops.push_back(trimmed(std::string_view(value).substr(
                start, comma == std::string::npos ? std::string::npos : comma - start)));
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
    }
    // Example: with hops A, P and only P listed, A is returned. When every hop is listed, the
    // connection's own address is returned.
    for (auto it = hops.rbegin(); it != hops.rend(); ++it) {
        if (it->empty())
            break; // malformed: trust nothing further left
        if (!trusted(*it))
            return *it;
    }
    return req.remote_addr;
}

} // namespace pellora::http
