#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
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
    std::string analyticsKeyFile; // empty: the key comes from PELLORA_ANALYTICS_KEY, if set
    double maxVideoSeconds = 60;
    int maxVideoSide = 1920;
    std::uint64_t maxImagePixels = 70'000'000;
    std::chrono::seconds retention = std::chrono::hours(24 * 7);
    int maxTasksPerUser = 20;
    int taskAttempts = 3;
    std::chrono::milliseconds clientTimeout{10000};
    double signUpsPerMinute = 10;
    double analyticsPerMinute = 30;
    // "sqlite:PATH" (under the data directory unless absolute) or "postgresql://...".
    std::string database = "sqlite:pellora.sqlite";
    std::string databasePasswordFile; // empty: PELLORA_DATABASE_PASSWORD, if set
    int databaseConnections = 8;
    enum class Role { all, api, worker };
    Role role = Role::all;
    std::string mediaDir; // empty: the data directory
    std::string adminHost = "127.0.0.1";
    int adminPort = -1; // -1: no operators' listener
    std::vector<std::string> trustedProxies;
    std::chrono::seconds lease{30};
    std::chrono::seconds poll{10};
    bool help = false;
    bool version = false;
};

// Parses the command line (without the program name). Errors are the message to print.
std::expected<ServerOptions, std::string> parseServerOptions(const std::vector<std::string>& args);

// The analytics API key: the first line of --analytics-key-file, else `environmentValue`
// (PELLORA_ANALYTICS_KEY), else empty (every batch refused). Never a command-line value: those
// are visible to every user of the machine.
std::expected<std::string, std::string> analyticsKey(const ServerOptions& options,
                                                     const char* environmentValue);

// The database password: the first line of --database-password-file, else `environmentValue`
// (PELLORA_DATABASE_PASSWORD), else empty (the server may not ask for one).
std::expected<std::string, std::string> databasePassword(const ServerOptions& options,
                                                         const char* environmentValue);

// "90s", "30m", "12h", "7d".
std::optional<std::chrono::seconds> parseDuration(const std::string& text);

std::string serverUsage();
// "pellora-server 1.0.0 (build N)".
std::string serverVersion();

} // namespace pellora::http
