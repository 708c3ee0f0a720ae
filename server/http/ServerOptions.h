#pragma once

#include <expected>
#include <string>
#include <vector>

namespace pellora::http {

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 8080; // 0: any free port (printed at start)
    std::string dataDir = "pellora-data";
    std::string publicUrl; // empty: derived from the bound address
    int workers = 0;       // set from the core count unless given
    std::string tlsCert;
    std::string tlsKey;
    std::string analyticsKey; // empty: the collector refuses every batch
    double maxVideoSeconds = 60;
    int maxVideoSide = 1920;
    bool help = false;
};

// Parses the command line (without the program name). Errors are the message to print.
std::expected<ServerOptions, std::string> parseServerOptions(const std::vector<std::string>& args);

std::string serverUsage();

} // namespace pellora::http
