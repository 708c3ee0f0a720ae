#include "store/MediaLayout.h"

#include "store/Secrets.h"

#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace pellora::store {

MediaLayout::MediaLayout(fs::path dataDir)
    : dataDir_(std::move(dataDir)) {}

fs::path MediaLayout::userDir(std::string_view mediaKey) const {
    return usersDir() / std::string(mediaKey);
}

fs::path MediaLayout::facePath(std::string_view mediaKey, std::int64_t faceId) const {
    return userDir(mediaKey) / "faces" / (std::to_string(faceId) + ".png");
}

fs::path MediaLayout::uploadPath(std::string_view mediaKey, std::string_view role) const {
    return userDir(mediaKey) / std::string(role);
}

fs::path MediaLayout::taskDir(std::string_view mediaKey, std::int64_t taskId) const {
    return userDir(mediaKey) / "tasks" / std::to_string(taskId);
}

std::string MediaLayout::relative(const fs::path& path) const {
    return path.lexically_relative(dataDir_).generic_string();
}

fs::path MediaLayout::absolute(std::string_view relativePath) const {
    return dataDir_ / std::string(relativePath);
}

bool MediaLayout::isMediaKey(std::string_view text) {
    if (text.size() < 16 || text.size() > 64)
        return false;
    for (char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

std::expected<void, std::string> MediaLayout::writeFile(const fs::path& path,
                                                        std::string_view bytes) {
    std::error_code ec;
    fs::path temporary = path;
    temporary += ".tmp-" + randomUrlSafe(6);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            out.close();
            fs::remove(temporary, ec);
            return std::unexpected("cannot write " + path.string());
        }
    }
    fs::rename(temporary, path, ec);
    if (ec) {
        fs::remove(temporary, ec);
        return std::unexpected("cannot rename to " + path.string());
    }
    return {};
}

std::expected<std::string, std::string> MediaLayout::readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::unexpected("cannot open " + path.string());
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::unexpected("cannot read " + path.string());
    return bytes;
}

} // namespace pellora::store
