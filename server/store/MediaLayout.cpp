/*
 * Maps a user's media key to folders under the data directory, creates upload names and task
 * folders there, and converts between absolute paths and the data-directory-relative strings the
 * database keeps. Writes go through writeFile, which puts the bytes into a temporary file with a
 * random suffix beside the target and then renames it into place. Because of that suffix, the
 * sweep can recognise leftovers after a crash. redacted and isMediaKey are static text helpers
 * that touch no files.
 */
#include "store/MediaLayout.h"

#include "store/Secrets.h"

#include <fstream>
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

std::expected<fs::path, std::string> MediaLayout::newUploadPath(std::string_view mediaKey) const {
    const auto folder = userDir(mediaKey) / "uploads";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return std::unexpected("cannot create an upload folder: " + ec.message());
    // The returned name does not exist yet; only its folder is created here.
    return folder / randomUrlSafe(12);
}

std::expected<fs::path, std::string> MediaLayout::createTaskFolder(std::string_view mediaKey,
                                                                  const fs::path& source,
                                                                  const fs::path& target) const {
    const auto folder = userDir(mediaKey) / "tasks" / randomUrlSafe(12);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return std::unexpected("cannot create a task folder: " + ec.message());
    // Each input is hard-linked so the task keeps its bytes even if the upload is later replaced.
    // Where linking fails, for example across file systems, the file is copied instead.
    for (const auto& [from, name] : {std::pair{source, taskSourceName}, std::pair{target, taskTargetName}}) {
        fs::create_hard_link(from, folder / name, ec);
        if (ec)
            fs::copy_file(from, folder / name, ec);
        // If both the link and the copy fail, the half-built folder is removed, so no task folder
        // is left without both inputs.
        if (ec) {
            fs::remove_all(folder, ec);
            return std::unexpected(std::string("cannot link a task input"));
        }
    }
    return folder;
}

std::string MediaLayout::relative(const fs::path& path) const {
    // lexically_relative works on the text alone, so a path outside the data directory comes back
    // with leading ".." parts rather than as an error.
    return path.lexically_relative(dataDir_).generic_string();
}

fs::path MediaLayout::absolute(std::string_view relativePath) const {
    return dataDir_ / std::string(relativePath);
}

std::string MediaLayout::redacted(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        size_t next = std::string_view::npos;
        size_t markLength = 0;
        for (std::string_view mark : {"users/", "media/"}) {
            const auto found = text.find(mark, at);
            if (found < next) {
                next = found;
                markLength = mark.size();
            }
        }
        if (next == std::string_view::npos) {
            out.append(text.substr(at));
            break;
        }
        out.append(text.substr(at, next + markLength - at));
        at = next + markLength;
        const auto end = text.find_first_of("/ \t\n\"'", at);
        const auto segment = text.substr(at, end == std::string_view::npos ? text.size() - at : end - at);
        out.append(segment.empty() ? "" : "*");
        at += segment.size();
    }
    return out;
}

bool MediaLayout::isMediaKey(std::string_view text) {
    // A key is sixteen to sixty-four characters of letters, digits, '-' and '_'. A slash or a dot
    // always fails the check, so an accepted key cannot climb out of users/.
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
    // The random suffix keeps two concurrent writers of the same path from sharing one temporary
    // file.
    temporary += temporaryMark + randomUrlSafe(6);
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
    // rename replaces an existing file at path in one step, so a reader sees either the old bytes
    // or the new ones.
    fs::rename(temporary, path, ec);
    if (ec) {
        fs::remove(temporary, ec);
        return std::unexpected("cannot rename to " + path.string());
    }
    return {};
}

} // namespace pellora::store
