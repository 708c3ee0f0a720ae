/*
 * Saves images and videos as new files in a Pellora folder under the user's Pictures and Movies
 * locations. Both save calls run writeNew on a thread-pool thread and call the completion there
 * with either the saved path or an error text. writeNew writes the data to a hidden temporary file
 * in the target folder, syncs it, and then gives it a dated name that no existing file has. It
 * does this through a hard link or, where links are not supported, an exclusive claim followed by
 * a rename.
 */
#include "platform/DesktopPhotoLibrary.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

QString userFolder(QStandardPaths::StandardLocation location) {
    return QStandardPaths::writableLocation(location) + QStringLiteral("/Pellora");
}

QString refused(const QString& folder) {
    return QStringLiteral("permission refused: %1").arg(folder);
}

} // namespace

PhotoLibrary& PhotoLibrary::shared() {
    static DesktopPhotoLibrary library;
    return library;
}

DesktopPhotoLibrary::DesktopPhotoLibrary()
    : DesktopPhotoLibrary(userFolder(QStandardPaths::PicturesLocation),
                          userFolder(QStandardPaths::MoviesLocation)) {}

DesktopPhotoLibrary::DesktopPhotoLibrary(QString picturesFolder, QString videosFolder)
    : m_picturesFolder(std::move(picturesFolder))
    , m_videosFolder(std::move(videosFolder)) {}

void DesktopPhotoLibrary::saveImage(const QByteArray& encoded, const QString& extension,
                                    Completion completion) {
    (void)QtConcurrent::run([folder = m_picturesFolder, encoded, extension,
                             completion = std::move(completion)] {
        const Written written = writeNew(folder, extension, encoded, {});
        completion(written.error, written.path);
    });
}

void DesktopPhotoLibrary::saveVideo(const QString& path, Completion completion) {
    (void)QtConcurrent::run([folder = m_videosFolder, path, completion = std::move(completion)] {
        // The copy keeps the source's extension in lower case, so clip.MOV is saved with .mov.
        const QString extension = QFileInfo(path).suffix().toLower();
        const Written written = writeNew(folder, extension, {}, path);
        completion(written.error, written.path);
    });
}

DesktopPhotoLibrary::Written DesktopPhotoLibrary::writeNew(const QString& folder,
                                                           const QString& extension,
                                                           const QByteArray& bytes,
                                                           const QString& sourcePath,
                                                           bool hardLinks) {
    if (!QDir().mkpath(folder))
        return {{}, refused(folder)};
    // The temporary file sits in the target folder so the later link or rename stays on one file
    // system.
    QTemporaryFile temporary(folder + QStringLiteral("/.pellora-saving-XXXXXX"));
    if (!temporary.open())
        return {{}, refused(folder)};

    if (sourcePath.isEmpty()) {
        if (temporary.write(bytes) != bytes.size())
            return {{}, QStringLiteral("write failed: %1").arg(temporary.errorString())};
    } else {
        QFile source(sourcePath);
        if (!source.open(QIODevice::ReadOnly))
            return {{}, QStringLiteral("cannot read %1: %2").arg(sourcePath, source.errorString())};
        QByteArray chunk;
        // Copied in 1 MiB chunks, so a large video is never held in memory all at once.
        while (!(chunk = source.read(1 << 20)).isEmpty()) {
            if (temporary.write(chunk) != chunk.size())
                return {{}, QStringLiteral("write failed: %1").arg(temporary.errorString())};
        }
        // A read error also returns an empty chunk and ends the loop, so it is checked here
        // separately.
        if (source.error() != QFileDevice::NoError)
            return {{}, QStringLiteral("cannot read %1: %2").arg(sourcePath, source.errorString())};
    }
    // flush hands Qt's buffer to the file, and fsync puts it on disk before the file gets a
    // visible name.
    if (!temporary.flush() || ::fsync(temporary.handle()) != 0)
        return {{}, QStringLiteral("write failed: %1").arg(temporary.errorString())};
    // QTemporaryFile creates files readable by the owner only, so the saved file is opened up to
    // group and others here.
    temporary.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                             QFileDevice::ReadGroup | QFileDevice::ReadOther);

    // link() refuses a name that exists, atomically: two saves in the same second, from this
    // process or another, end under two names.
    const QString stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh.mm.ss"));
    // The first try is named "Pellora <stamp>.jpg" for a jpg, the second "Pellora <stamp> 2.jpg",
    // and so on.
    const QString suffix = extension.isEmpty() ? QString() : QStringLiteral(".") + extension;
    const QByteArray temporaryName = QFile::encodeName(temporary.fileName());
    // Up to 10000 numbered names are tried for the same stamp before giving up.
    for (int number = 1; number <= 10'000; ++number) {
        const QString name = QStringLiteral("Pellora ") + stamp +
                             (number > 1 ? QStringLiteral(" %1").arg(number) : QString()) + suffix;
        const QString path = folder + QLatin1Char('/') + name;
        const QByteArray target = QFile::encodeName(path);
        if (hardLinks) {
            if (::link(temporaryName.constData(), target.constData()) == 0)
                return {path, std::nullopt}; // the temporary name goes with `temporary`
            const int failure = errno;
            // The name is taken, so the next number is tried.
            if (failure == EEXIST)
                continue;
            if (failure == EACCES)
                return {{}, refused(folder)};
            // FAT and exFAT answer EPERM, other file systems ENOTSUP or EMLINK: no links here.
            if (failure != EPERM && failure != ENOTSUP && failure != EOPNOTSUPP &&
                failure != EMLINK && failure != EXDEV)
                return {{}, QStringLiteral("cannot name the file: %1").arg(qt_error_string(failure))};
            // From this try on, and for all later ones, the claim-and-rename way is used.
            hardLinks = false;
        }
        // The name is claimed first (exclusively: a name taken by anyone else is never
        // touched), then the finished file is renamed onto the claim.
        const int claim = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (claim < 0) {
            const int failure = errno;
            if (failure == EEXIST)
                continue;
            if (failure == EACCES || failure == EPERM)
                return {{}, refused(folder)};
            return {{}, QStringLiteral("cannot name the file: %1").arg(qt_error_string(failure))};
        }
        ::close(claim);
        // rename replaces the empty claim with the finished file in one step.
        if (::rename(temporaryName.constData(), target.constData()) == 0) {
            temporary.setAutoRemove(false); // it is the saved file now
            return {path, std::nullopt};
        }
        // After a failed rename, the empty claim is unlinked so no empty file stays under the
        // name.
        const int failure = errno;
        ::unlink(target.constData());
        return {{}, QStringLiteral("cannot name the file: %1").arg(qt_error_string(failure))};
    }
    // Every name was taken; the temporary file is removed when it goes out of scope.
    return {{}, QStringLiteral("no free name in %1").arg(folder)};
}
