#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace pellora::store {

// Where the service keeps media under its data directory. Every user's files live below one
// folder named by the user's random media key, so deleting a user's content is one removal and
// the face addresses handed out cannot be guessed. No client-supplied name ever becomes a path.
//
//   users/<key>/source, users/<key>/target         the current uploads (original bytes)
//   users/<key>/faces/<face id>.png                face crops, served without the token
//   users/<key>/tasks/<task id>/...                a task's own links to its inputs, its result
class MediaLayout {
public:
    explicit MediaLayout(std::filesystem::path dataDir);

    const std::filesystem::path& dataDir() const { return dataDir_; }
    std::filesystem::path usersDir() const { return dataDir_ / "users"; }
    std::filesystem::path userDir(std::string_view mediaKey) const;
    std::filesystem::path facePath(std::string_view mediaKey, std::int64_t faceId) const;
    std::filesystem::path uploadPath(std::string_view mediaKey, std::string_view role) const;
    std::filesystem::path taskDir(std::string_view mediaKey, std::int64_t taskId) const;

    // Paths kept in the database are relative to the data directory.
    std::string relative(const std::filesystem::path& path) const;
    std::filesystem::path absolute(std::string_view relativePath) const;

    // A media key is what randomUrlSafe produces; anything else never reaches the file system.
    static bool isMediaKey(std::string_view text);

    // Writes to a temporary file beside `path` and renames it over, so readers never see half a
    // file. The folder must exist: a task finishing after its user's content was deleted must not
    // bring the folder back.
    static std::expected<void, std::string> writeFile(const std::filesystem::path& path,
                                                      std::string_view bytes);
    static std::expected<std::string, std::string> readFile(const std::filesystem::path& path);

private:
    std::filesystem::path dataDir_;
};

} // namespace pellora::store
