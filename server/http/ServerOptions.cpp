#include "http/ServerOptions.h"

#include <charconv>
#include <thread>

namespace pellora::http {

namespace {

template <typename Number> bool parseNumber(const std::string& text, Number& out) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end;
}

} // namespace

std::string serverUsage() {
    return "Usage: pellora-server [options]\n"
           "  --listen HOST:PORT        address to listen on (default 127.0.0.1:8080; port 0 "
           "picks\n"
           "                            a free one and prints it)\n"
           "  --data-dir DIR            database and media (default ./pellora-data)\n"
           "  --public-url URL          base of the face addresses handed out (default: derived\n"
           "                            from --listen)\n"
           "  --workers N               swap worker threads (default: number of cores; 0 keeps\n"
           "                            tasks queued)\n"
           "  --tls-cert FILE           serve HTTPS with this certificate chain (PEM)...\n"
           "  --tls-key FILE            ...and this private key (PEM)\n"
           "  --analytics-key KEY       API key that usage-event batches must carry\n"
           "  --max-video-seconds S     longest target video accepted (default 60)\n"
           "  --max-video-side PX       largest target video side accepted (default 1920)\n"
           "  --help                    show this text\n";
}

std::expected<ServerOptions, std::string> parseServerOptions(const std::vector<std::string>& args) {
    ServerOptions options;
    options.workers = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& flag = args[i];
        if (flag == "--help" || flag == "-h") {
            options.help = true;
            continue;
        }
        if (i + 1 >= args.size())
            return std::unexpected(flag.starts_with("--") ? flag + " needs a value"
                                                          : "unknown argument " + flag);
        const std::string& value = args[++i];
        if (flag == "--listen") {
            const auto colon = value.rfind(':');
            if (colon == std::string::npos || colon == 0 ||
                !parseNumber(value.substr(colon + 1), options.port) || options.port < 0 ||
                options.port > 65535)
                return std::unexpected("--listen takes HOST:PORT, got " + value);
            options.host = value.substr(0, colon);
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
            if (!parseNumber(value, options.workers) || options.workers < 0 ||
                options.workers > 256)
                return std::unexpected("--workers takes a number from 0 to 256");
        } else if (flag == "--tls-cert") {
            options.tlsCert = value;
        } else if (flag == "--tls-key") {
            options.tlsKey = value;
        } else if (flag == "--analytics-key") {
            options.analyticsKey = value;
        } else if (flag == "--max-video-seconds") {
            if (!parseNumber(value, options.maxVideoSeconds) || !(options.maxVideoSeconds > 0))
                return std::unexpected("--max-video-seconds takes a positive number");
        } else if (flag == "--max-video-side") {
            if (!parseNumber(value, options.maxVideoSide) || options.maxVideoSide <= 0)
                return std::unexpected("--max-video-side takes a positive number");
        } else {
            return std::unexpected("unknown option " + flag);
        }
    }
    if (options.tlsCert.empty() != options.tlsKey.empty())
        return std::unexpected(std::string("--tls-cert and --tls-key go together"));
    return options;
}

} // namespace pellora::http
