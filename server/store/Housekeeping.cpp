/*
 * Removes files on disk that the store no longer accounts for, and files whose records have
 * expired. sweepLeftovers compares each user folder against the store's listing of known uploads,
 * faces and tasks. startRetention runs a background thread that expires old records and removes
 * their files at a fixed interval. When the store is shared, files younger than sharedGrace are
 * spared. Both sweeps run through the store's runExclusively and log failures instead of throwing
 * them.
 */
#include "store/Housekeeping.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace pellora::store {

namespace {

// The entries of a folder, listed before anything in it is removed; none if it cannot be read.
std::vector<fs::directory_entry> entriesOf(const fs::path& folder) {
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    // On an error the listing ends and keeps what it read so far; the vector is filled before
    // anything is removed, so removals never disturb the iteration.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(*it);
    return entries;
}

void removeQuietly(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

void makePrivate(const fs::path& dataDir) {
    std::error_code ec;
    ::chmod(dataDir.c_str(), 0700);
    for (auto it = fs::recursive_directory_iterator(dataDir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        struct stat info {};
        // lstat lets symlinks be skipped, so the modes of their targets are never touched; folders
        // get 0700, files 0600, and only modes that differ are changed.
        if (::lstat(it->path().c_str(), &info) != 0 || S_ISLNK(info.st_mode))
            continue;
        const mode_t wanted = S_ISDIR(info.st_mode) ? 0700 : 0600;
        if ((info.st_mode & 07777) != wanted)
            ::chmod(it->path().c_str(), wanted);
    }
}

} // namespace

Housekeeping::Housekeeping(Store& store, const MediaLayout& layout)
    : store_(store)
    , layout_(layout) {}

Housekeeping::~Housekeeping() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so that the sweeper's wait_for cannot miss it between its check and
        // its wait.
        stopping_ = true;
    }
    wake_.notify_all();
    if (sweeper_.joinable())
        sweeper_.join();
}

void Housekeeping::removeLeftover(const fs::path& path) const {
    if (store_.shared()) {
        std::error_code ec;
        const auto written = fs::last_write_time(path, ec);
        // A file whose write time cannot be read is kept, and so is one written within
        // sharedGrace.
        if (ec || fs::file_time_type::clock::now() - written < sharedGrace)
            return;
    }
    removeQuietly(path);
}

void Housekeeping::sweepLeftovers() {
    try {
        store_.runExclusively("sweep", [this] { sweepLeftoversNow(); });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "leftover sweep: %s\n", MediaLayout::redacted(e.what()).c_str());
    }
}

void Housekeeping::sweepLeftoversNow() {
    // Uploads still being checked when the service stopped are of no use to anyone.
    if (store_.shared()) {
        for (const auto& entry : entriesOf(layout_.dataDir() / "incoming"))
            removeLeftover(entry.path());
    } else {
        // With an unshared store the whole incoming folder goes at once; with a shared one, each
        // entry must first pass the grace check.
        removeQuietly(layout_.dataDir() / "incoming");
    }
    // Listed before the folders are read: whatever is committed after this is younger than the
    // grace period, or absent from the listing.
    const auto known = store_.knownFiles();
    for (const auto& entry : entriesOf(layout_.usersDir())) {
        const auto key = entry.path().filename().string();
        const auto user = known.byMediaKey.find(key);
        std::error_code ec;
        // A name that is not a known media key is removed, and so is a known key that is not a
        // directory.
        if (user == known.byMediaKey.end() || !entry.is_directory(ec))
            removeLeftover(entry.path()); // a deletion cut short, or not ours
        else
            sweepUserFolder(entry.path(), user->second);
    }
    makePrivate(layout_.dataDir());
}

void Housekeeping::sweepUserFolder(const fs::path& folder, const KnownFiles::UserFiles& known) {
    for (const auto& entry : entriesOf(folder)) {
        const auto name = entry.path().filename().string();
        if (name == "uploads") {
            for (const auto& upload : entriesOf(entry.path()))
                if (!known.uploads.contains(layout_.relative(upload.path())))
                    removeLeftover(upload.path());
        } else if (name == "faces") {
            std::set<std::string> kept;
            // Face files are named by id, so id 42 is kept as 42.png.
            for (auto id : known.faces)
                kept.insert(std::to_string(id) + ".png");
            for (const auto& face : entriesOf(entry.path()))
                if (!kept.contains(face.path().filename().string()))
                    removeLeftover(face.path());
        } else if (name == "tasks") {
            for (const auto& task : entriesOf(entry.path())) {
                const auto relative = layout_.relative(task.path());
                const auto it = known.tasks.find(relative);
                if (it == known.tasks.end()) {
                    removeLeftover(task.path());
                    continue;
                }
                // A worker on another node may be writing its result right now.
                if (store_.shared() && known.liveTasks.contains(relative))
                    continue;
                // A task keeps its inputs and, once done, its result; anything else is a
                // partial result or an encoder's scratch file.
                for (const auto& file : entriesOf(task.path())) {
                    const auto base = file.path().filename().string();
                    // Inside a known task folder only the two input names survive, plus the
                    // recorded result path when there is one; with an empty result nothing else is
                    // kept.
                    const bool keep = base == MediaLayout::taskSourceName ||
                                      base == MediaLayout::taskTargetName ||
                                      (!it->second.empty() &&
                                       layout_.relative(file.path()) == it->second);
                    if (!keep)
                        removeLeftover(file.path());
                }
            }
        } else if (!known.uploads.contains(layout_.relative(entry.path()))) {
            removeLeftover(entry.path()); // an upload of the older layout, replaced, or a temporary
        }
    }
}

void Housekeeping::sweepExpired(std::chrono::seconds retention) {
    try {
        store_.runExclusively("retention", [&] { sweepExpiredNow(retention); });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "retention sweep: %s\n", MediaLayout::redacted(e.what()).c_str());
    }
}

void Housekeeping::sweepExpiredNow(std::chrono::seconds retention) {
    ExpiredFiles expired;
    try {
        // The cutoff is now minus the retention in seconds, so a retention of 3600 expires
        // whatever is older than an hour; the store returns the relative paths to remove.
        expired = store_.takeExpired(Store::now() - retention.count());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "retention sweep: %s\n", e.what());
        return;
    }
    for (const auto& folder : expired.taskFolders)
        removeQuietly(layout_.absolute(folder));
    for (const auto& upload : expired.uploads)
        removeQuietly(layout_.absolute(upload));
    for (const auto& faces : expired.faces)
        for (auto id : faces.ids)
            removeQuietly(layout_.facePath(faces.mediaKey, id));
}

void Housekeeping::startRetention(std::chrono::seconds retention) {
    // The interval is a quarter of the retention, kept between one second and one hour. For
    // example, 30 days gives one hour, and 2 seconds gives 0 by integer division and so one
    // second.
    const auto every = std::clamp<std::chrono::seconds>(retention / 4, std::chrono::seconds(1),
                                                        std::chrono::hours(1));
    sweeper_ = std::thread([this, retention, every] {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            // The lock is dropped during the sweeps so that the destructor can set stopping_
            // without waiting for them.
            lock.unlock();
            sweepExpired(retention);
            // Periodic leftover sweeps happen only for a shared store.
            if (store_.shared())
                sweepLeftovers();
            lock.lock();
            // Returns early once stopping_ is set; the first sweep runs as soon as the thread
            // starts.
            wake_.wait_for(lock, every, [this] { return stopping_; });
        }
    });
}

} // namespace pellora::store
