#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace pellora::http {

// How slow a client may be. A request's headers must be in within `grace`; its body then gets
// `grace` plus the time its size takes at `minBytesPerSecond`, and so does the client's reading
// of the reply. A byte a second cannot hold a connection thread for long.
struct ClientPace {
    std::chrono::milliseconds grace{10000};
    std::size_t minBytesPerSecond = 8 * 1024;
    std::size_t maxHeaderBytes = 32 * 1024;
};

// Makes this reply the connection's last. For refusals that leave the request's body unread: the
// bytes still on their way must not be taken for the next request. Up to `discardBytes` of the
// body are read and dropped first (at the client's pace), so that a client that sends its whole
// body before reading still gets to see the reply.
void closeAfterReply(httplib::Response& res, std::uint64_t discardBytes = 0);

// httplib's server, serving every connection through a stream that holds the client to its pace
// and bounds the header block. With a certificate and key it speaks TLS, 1.2 or later only.
// Check is_valid() before use.
std::unique_ptr<httplib::Server> makeGuardedServer(const ClientPace& pace,
                                                   const std::string& tlsCert = {},
                                                   const std::string& tlsKey = {});

} // namespace pellora::http
