/*
 * Turns the server's command line into a ServerOptions value and reads the two secrets that are
 * kept off it. parseServerOptions starts from the struct's defaults plus a worker count taken from
 * the core count, walks the arguments as flag and value pairs, checks each value's range as it is
 * read, and stops at the first error with the message to print. The rules that join two flags (a
 * split role needs PostgreSQL; certificate and key come together) are checked only once the whole
 * line is read, so flag order never matters. analyticsKey and databasePassword take the parsed
 * options and an environment variable's value, and prefer a named file. serverUsage and
 * serverVersion give the texts for --help and --version.
 */
#include "http/ServerOptions.h"

#include "http/Numbers.h"
#include "store/OpenStore.h"

#include <fstream>
#include <thread>

namespace pellora::http {

// The defaults and ranges written here mirror the checks in parseServerOptions and the
// initialisers of ServerOptions; changing one of them means changing this text too.
std::string serverUsage() {
    return "Usage: pellora-server [OPTION]...\n"
           "The face-swap service of Pellora: a REST service that finds faces in photos and\n"
           "videos and puts a chosen face into a photo or video, on the CPU.\n"
           "\n"
           "Options:\n"
           "  --listen HOST:PORT        address to listen on (default 127.0.0.1:8080; port 0 "
           "picks\n"
           "                            a free one and prints it)\n"
           "  --data-dir DIR            database and media (default ./pellora-data)\n"
           "  --public-url URL          base of the face addresses handed out (default: derived\n"
           "                            from --listen)\n"
           "  --workers N               swap worker threads (default: number of cores; 0 keeps\n"
           "                            tasks queued)\n"
           "  --tls-cert FILE           serve HTTPS (TLS 1.2 or later) with this certificate\n"
           "                            chain (PEM)...\n"
           "  --tls-key FILE            ...and this private key (PEM)\n"
           "  --analytics-key-file FILE API key that usage-event batches must carry (first line);\n"
           "                            without it, the PELLORA_ANALYTICS_KEY environment variable\n"
           "  --max-video-seconds S     longest target video accepted (default 60)\n"
           "  --max-video-side PX       largest target video side accepted (default 1920)\n"
           "  --max-image-megapixels N  largest picture accepted (default 70)\n"
           "  --retention DURATION      finished tasks and unused uploads are removed after this\n"
           "                            (90s, 30m, 12h, 7d; default 7d)\n"
           "  --max-tasks-per-user N    unfinished swaps a user may have at once (default 20)\n"
           "  --task-attempts N         runs a task gets when the service dies during it\n"
           "                            (default 3; then it ends as \"Error\")\n"
           "  --client-timeout S        seconds a client has for a request's headers, and as a\n"
           "                            head start on sending a body or reading a reply at no\n"
           "                            less than 8 KiB/s (default 10)\n"
           "  --sign-ups-per-minute N   sign-ups per client address (default 10, bursts of 2N)\n"
           "  --analytics-per-minute N  usage-event batches per client address (default 30,\n"
           "                            bursts of N)\n"
           "  --database URL            sqlite:PATH (default sqlite:pellora.sqlite, under the\n"
           "                            data directory) or postgresql://USER@HOST:PORT/DB, the\n"
           "                            database every node of a deployment shares\n"
           "  --database-password-file FILE  the database password (first line); without it,\n"
           "                            PELLORA_DATABASE_PASSWORD. Never in the address\n"
           "  --database-connections N  connections to PostgreSQL per process (default 8)\n"
           "  --role all|api|worker     api: answer requests only; worker: run swaps only;\n"
           "                            all: both (default). api and worker need PostgreSQL\n"
           "  --media-dir DIR           uploads, faces and results, shared by every node\n"
           "                            (default: the data directory)\n"
           "  --admin-listen HOST:PORT  operators' listener: /healthz, /readyz, /metrics (off\n"
           "                            unless given; a bare PORT binds 127.0.0.1)\n"
           "  --trusted-proxy ADDRESS   a balancer whose X-Forwarded-For names the client\n"
           "                            (repeatable; without it the header is ignored)\n"
           "  --lease S                 seconds a worker holds a task between heartbeats\n"
           "                            before another may run it (default 30)\n"
           "  --poll S                  seconds between looks for tasks when no announcement\n"
           "                            comes (default 10)\n"
           "  -h, --help                show this text and exit\n"
           "  --version                 show the version and exit\n"
           "\n"
           "Exit status: 0 after a clean stop (SIGTERM or SIGINT), 1 on a failure, 2 on a bad\n"
           "command line.\n";
}

// PELLORA_BUILD_NUMBER is joined by string-literal concatenation, so it must expand to a string
// literal, while PELLORA_VERSION only has to be a C string, since it is appended with +.
std::string serverVersion() {
    return std::string("pellora-server ") + PELLORA_VERSION + " (build " PELLORA_BUILD_NUMBER ")\n";
}

// A positive whole count followed by exactly one unit letter, case-sensitive. For "7d": the count
// is parsed from "7", and 'd' gives 24 * 7 = 168 hours, which is 604800 seconds. Text under two
// characters cannot hold both a digit and a unit. "0s" and "-5m" fail the positive check, and "15"
// reads as the count 1 with the unknown unit '5'.
std::optional<std::chrono::seconds> parseDuration(const std::string& text) {
    if (text.size() < 2)
        return std::nullopt;
    const auto count = parseNumber<long long>(std::string_view(text).substr(0, text.size() - 1));
    if (!count || *count <= 0)
        return std::nullopt;
    switch (text.back()) {
    case 's':
        return std::chrono::seconds(*count);
    case 'm':
        return std::chrono::minutes(*count);
    case 'h':
        return std::chrono::hours(*count);
    case 'd':
        return std::chrono::hours(24 * *count);
    default:
        return std::nullopt;
    }
}

std::expected<ServerOptions, std::string> parseServerOptions(const std::vector<std::string>& args) {
    ServerOptions options;
    // hardware_concurrency may report 0 when the count is unknown; the max keeps the default at
    // one worker at least. An explicit "--workers 0" still sets 0 below.
    options.workers = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // A whole number in [low, high] into `out`.
    const auto whole = [](const std::string& value, int low, int high, int& out) {
        // On failure `out` keeps its old value, but every caller turns a false result into an
        // error, so that value is never used.
        const auto number = parseNumber<int>(value);
        if (!number || *number < low || *number > high)
            return false;
        out = *number;
        return true;
    };
    // Accepts any number above zero, fractions included. Written as !(x > 0) so that a NaN, for
    // which every comparison is false, is refused as well.
    const auto positive = [](const std::string& value, double& out) {
        const auto number = parseNumber<double>(value);
        if (!number || !(*number > 0))
            return false;
        out = *number;
        return true;
    };
    // Every flag except help and version takes the next argument as its value; the ++i below skips
    // over it.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& flag = args[i];
        // Help and version only set a flag and keep parsing, so "--help --bogus" still ends in an
        // error rather than the help text.
        if (flag == "--help" || flag == "-h") {
            options.help = true;
            continue;
        }
        if (flag == "--version") {
            options.version = true;
            continue;
        }
        // Checked before the value test, so even a bare "--analytics-key" hears why it is refused
        // rather than "needs a value".
        if (flag == "--analytics-key")
            return std::unexpected(std::string(
                "--analytics-key is not taken: a command line is visible to every user of the "
                "machine; use --analytics-key-file or PELLORA_ANALYTICS_KEY"));
        // Only reached when nothing follows. A last word starting with "--" needs a value; any
        // other word, such as a stray "foo" at the end, is unknown. A stray word with something
        // after it reaches the final else and is reported as an unknown option.
        if (i + 1 >= args.size())
            return std::unexpected(flag.starts_with("--") ? flag + " needs a value"
                                                          : "unknown argument " + flag);
        const std::string& value = args[++i];
        if (flag == "--listen") {
            // The last colon is taken, so "[::1]:8080" splits into "[::1]" and "8080". A colon in
            // first place (":8080", no host) is refused, and the port must be 0 to 65535.
            const auto colon = value.rfind(':');
            if (colon == std::string::npos || colon == 0 ||
                !whole(value.substr(colon + 1), 0, 65535, options.port))
                return std::unexpected("--listen takes HOST:PORT, got " + value);
            options.host = value.substr(0, colon);
            // Brackets around an IPv6 host are dropped: "[::1]" becomes "::1". The size check
            // leaves a bare "[]" as it is.
            if (options.host.size() > 2 && options.host.front() == '[' &&
                options.host.back() == ']')
                options.host = options.host.substr(1, options.host.size() - 2);
        } else if (flag == "--data-dir") {
            options.dataDir = value;
        } else if (flag == "--public-url") {
            if (!value.starts_with("http://") && !value.starts_with("https://"))
                return std::unexpected("--public-url must start with http:// or https://");
            options.publicUrl = value;
            while (options.publicUrl.ends_with('/'))
                options.publicUrl.pop_back();
        } else if (flag == "--workers") {
            // Zero is allowed: per the usage text it leaves tasks queued.
            if (!whole(value, 0, 256, options.workers))
                return std::unexpected("--workers takes a number from 0 to 256");
        } else if (flag == "--tls-cert") {
            options.tlsCert = value;
        } else if (flag == "--tls-key") {
            options.tlsKey = value;
        } else if (flag == "--analytics-key-file") {
            options.analyticsKeyFile = value;
        } else if (flag == "--max-video-seconds") {
            if (!positive(value, options.maxVideoSeconds))
                return std::unexpected("--max-video-seconds takes a positive number");
        } else if (flag == "--max-video-side") {
            // 1 << 16 makes 65536 the largest side accepted.
            if (!whole(value, 1, 1 << 16, options.maxVideoSide))
                return std::unexpected("--max-video-side takes a positive number");
        } else if (flag == "--max-image-megapixels") {
            int megapixels = 0;
            if (!whole(value, 1, 1000, megapixels))
                return std::unexpected("--max-image-megapixels takes a number from 1 to 1000");
            // Widened before multiplying: 70 gives 70'000'000 pixels, and the top value 1000 gives
            // 1'000'000'000.
            options.maxImagePixels = static_cast<std::uint64_t>(megapixels) * 1'000'000;
        } else if (flag == "--retention") {
            const auto retention = parseDuration(value);
            if (!retention)
                return std::unexpected("--retention takes a duration such as 90s, 30m, 12h or 7d");
            options.retention = *retention;
        } else if (flag == "--max-tasks-per-user") {
            if (!whole(value, 1, 100000, options.maxTasksPerUser))
                return std::unexpected("--max-tasks-per-user takes a positive number");
        } else if (flag == "--task-attempts") {
            if (!whole(value, 1, 100, options.taskAttempts))
                return std::unexpected("--task-attempts takes a number from 1 to 100");
        } else if (flag == "--client-timeout") {
            double seconds = 0;
            // Fractions are allowed, up to 3600 seconds. The value is truncated to whole
            // milliseconds: "2.5" gives 2500 ms.
            if (!positive(value, seconds) || seconds > 3600)
                return std::unexpected("--client-timeout takes seconds, at most 3600");
            options.clientTimeout =
                std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
        } else if (flag == "--sign-ups-per-minute") {
            // A fraction of one per minute is accepted. RequestScreen uses this rate with bursts
            // of twice it, and the analytics rate below with bursts equal to it.
            if (!positive(value, options.signUpsPerMinute))
                return std::unexpected("--sign-ups-per-minute takes a positive number");
        } else if (flag == "--analytics-per-minute") {
            if (!positive(value, options.analyticsPerMinute))
                return std::unexpected("--analytics-per-minute takes a positive number");
        } else if (flag == "--database") {
            // checkDatabaseUrl's own message is passed through as the error; the value is kept
            // unchanged when it passes.
            if (auto checked = store::checkDatabaseUrl(value); !checked)
                return std::unexpected(checked.error());
            options.database = value;
        } else if (flag == "--database-password-file") {
            options.databasePasswordFile = value;
        } else if (flag == "--database-connections") {
            // The pool must hold 2 to 200 connections.
            if (!whole(value, 2, 200, options.databaseConnections))
                return std::unexpected("--database-connections takes a number from 2 to 200");
        } else if (flag == "--role") {
            if (value == "all")
                options.role = ServerOptions::Role::all;
            else if (value == "api")
                options.role = ServerOptions::Role::api;
            else if (value == "worker")
                options.role = ServerOptions::Role::worker;
            else
                return std::unexpected("--role takes all, api or worker");
        } else if (flag == "--media-dir") {
            options.mediaDir = value;
        } else if (flag == "--admin-listen") {
            // Without a colon the whole value is the port and the host keeps its default
            // 127.0.0.1. With a colon, an empty host part (":9090") also keeps the default.
            const auto colon = value.rfind(':');
            const auto host = colon == std::string::npos ? std::string() : value.substr(0, colon);
            const auto port = colon == std::string::npos ? value : value.substr(colon + 1);
            if (!whole(port, 0, 65535, options.adminPort))
                return std::unexpected("--admin-listen takes HOST:PORT or PORT, got " + value);
            if (!host.empty())
                options.adminHost = host;
            // The same bracket stripping as --listen; on the default host it does nothing.
            if (options.adminHost.size() > 2 && options.adminHost.front() == '[' &&
                options.adminHost.back() == ']')
                options.adminHost = options.adminHost.substr(1, options.adminHost.size() - 2);
        } else if (flag == "--trusted-proxy") {
            if (value.empty() || value.find_first_of(" ,/") != std::string::npos)
                return std::unexpected("--trusted-proxy takes one address, got " + value);
            options.trustedProxies.push_back(value);
        } else if (flag == "--lease") {
            int seconds = 0;
            // A lease needs at least 2 seconds; the poll interval below needs at least 1. Both are
            // capped at an hour.
            if (!whole(value, 2, 3600, seconds))
                return std::unexpected("--lease takes seconds from 2 to 3600");
            options.lease = std::chrono::seconds(seconds);
        } else if (flag == "--poll") {
            int seconds = 0;
            if (!whole(value, 1, 3600, seconds))
                return std::unexpected("--poll takes seconds from 1 to 3600");
            options.poll = std::chrono::seconds(seconds);
        } else {
            return std::unexpected("unknown option " + flag);
        }
    }
    // With the default "sqlite:pellora.sqlite", an api or worker role is refused here, whatever
    // order the flags came in.
    if (options.role != ServerOptions::Role::all && !store::isPostgresUrl(options.database))
        return std::unexpected(std::string(
            "--role api and --role worker need a shared database (--database postgresql://...)"));
    // An error when exactly one of the two is given; when neither is given, the service serves
    // plain HTTP.
    if (options.tlsCert.empty() != options.tlsKey.empty())
        return std::unexpected(std::string("--tls-cert and --tls-key go together"));
    return options;
}

// With no file named, a null or empty environment value gives an empty key and no error. A named
// file must yield a non-empty first line once trailing CR, space and tab are trimmed: "key\r"
// becomes "key". Leading whitespace is kept.
std::expected<std::string, std::string> analyticsKey(const ServerOptions& options,
                                                     const char* environmentValue) {
    if (options.analyticsKeyFile.empty())
        return std::string(environmentValue ? environmentValue : "");
    std::ifstream in(options.analyticsKeyFile);
    std::string key;
    // !in catches a file that is missing or unreadable; getline fails on an empty file.
    if (!in || !std::getline(in, key))
        return std::unexpected("cannot read the analytics key from " + options.analyticsKeyFile);
    while (!key.empty() && (key.back() == '\r' || key.back() == ' ' || key.back() == '\t'))
        key.pop_back();
    if (key.empty())
        return std::unexpected(options.analyticsKeyFile + " holds no analytics key");
    return key;
}

// Unlike analyticsKey, only CR and LF are trimmed, so trailing spaces and tabs stay part of the
// password. An empty first line gives an empty password, not an error.
std::expected<std::string, std::string> databasePassword(const ServerOptions& options,
                                                         const char* environmentValue) {
    if (options.databasePasswordFile.empty())
        return std::string(environmentValue ? environmentValue : "");
    std::ifstream in(options.databasePasswordFile);
    std::string password;
    if (!in || !std::getline(in, password))
        return std::unexpected("cannot read the database password from " +
                               options.databasePasswordFile);
    while (!password.empty() && (password.back() == '\r' || password.back() == '\n'))
        password.pop_back();
    return password;
}

} // namespace pellora::http
