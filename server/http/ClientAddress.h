#pragma once

#include <httplib.h>

#include <string>
#include <vector>

namespace pellora::http {

// The address of the client behind a request. Behind a balancer every connection comes from the
// balancer, so its X-Forwarded-For names the client; but any client can send that header, so it
// counts only when the connection comes from a proxy the operator listed. The header is read from
// the right: the last address that is not one of the trusted proxies is the client's (what a
// client wrote itself stands further left).
std::string clientAddress(const httplib::Request& req,
                          const std::vector<std::string>& trustedProxies);

} // namespace pellora::http
