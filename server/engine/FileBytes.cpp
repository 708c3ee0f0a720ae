#include "engine/FileBytes.h"

#include <fstream>

namespace pellora::engine {

std::expected<std::string, std::string> readFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::unexpected("cannot open " + path.string());
    }
    // read() turns a failing read (a folder, a device error) into a bad stream; reading through
    // istreambuf_iterator would throw out of here instead.
    std::string bytes;
    char chunk[1 << 16];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.append(chunk, static_cast<size_t>(in.gcount()));
    }
    if (in.bad()) {
        return std::unexpected("cannot read " + path.string());
    }
    return bytes;
}

} // namespace pellora::engine
