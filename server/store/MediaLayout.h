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
//   users/<key>/uploads/<random>                   uploads (original bytes); each upload gets a
//                                                  new name, so the database switches between
//                                                  whole files
//   users/<key>/faces/<face id>.png                face crops, served without the token
//   users/<key>/tasks/<random>/source, target      a task's own links to its inputs...
//   users/<key>/tasks/<random>/result.png|mp4      ...and its result
//
// Anything else below users/ is a leftover of a crash (see Housekeeping).
class MediaLayout {
public:
    explicit MediaLayout(std::filesystem::path dataDir);

    const std::filesystem::path& dataDir() const { return dataDir_; }
    std::filesystem::path usersDir() const { return dataDir_ / "users"; }
    std::filesystem::path userDir(std::string_view mediaKey) const;
    std::filesystem::path facePath(std::string_view mediaKey, std::int64_t faceId) const;
    // A fresh name for an upload; the folder is created.
    std::expected<std::filesystem::path, std::string> newUploadPath(std::string_view mediaKey) const;
    // A new task folder holding links to (or copies of) the task's inputs, so that a later
    // upload cannot change a queued task. Returns the folder.
    std::expected<std::filesystem::path, std::string>
    createTaskFolder(std::string_view mediaKey, const std::filesystem::path& source,
                     const std::filesystem::path& target) const;
    static constexpr const char* taskSourceName = "source";
    static constexpr const char* taskTargetName = "target";

    // Paths kept in the database are relative to the data directory.
    std::string relative(const std::filesystem::path& path) const;
    std::filesystem::path absolute(std::string_view relativePath) const;

    // The text with every media key (after "users/" or "media/") replaced by "*": for anything
    // that goes to the log, since a key opens a user's face pictures.
    static std::string redacted(std::string_view text);

    // A media key is what randomUrlSafe produces; anything else never reaches the file system.
    static bool isMediaKey(std::string_view text);

    // Writes to a temporary file beside `path` and renames it over, so readers never see half a
    // file. The folder must exist: a task finishing after its user's content was deleted must not
    // bring the folder back.
    static std::expected<void, std::string> writeFile(const std::filesystem::path& path,
                                                      std::string_view bytes);
    // The mark of writeFile's temporary files, for the sweep after a crash.
    static constexpr const char* temporaryMark = ".tmp-";

private:
    std::filesystem::path dataDir_;
};

} // namespace pellora::store
