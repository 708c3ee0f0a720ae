#pragma once

#include "platform/PhotoLibrary.h"

#include <QString>

// The photo library of a desktop: pictures go to "Pellora" in the user's Pictures folder and
// videos to "Pellora" in the Videos folder. Each save is written to a temporary file in the
// folder and then linked under a new name ("Pellora 2026-03-07 14.30.05.png", then "... 2",
// "... 3"), so a reader never sees half a file and an earlier save is never replaced, even by a
// save running at the same moment. Where the file system has no hard links (FAT, exFAT, some
// network shares) the name is created exclusively and the finished file renamed onto it, which
// keeps the same promise. A folder that cannot be created or written answers "permission
// refused". The disk work runs on the thread pool.
class DesktopPhotoLibrary : public PhotoLibrary {
public:
    // The user's folders from QStandardPaths.
    DesktopPhotoLibrary();
    DesktopPhotoLibrary(QString picturesFolder, QString videosFolder);

    const QString& picturesFolder() const { return m_picturesFolder; }
    const QString& videosFolder() const { return m_videosFolder; }

    void saveImage(const QByteArray& encoded, const QString& extension,
                   Completion completion) override;
    void saveVideo(const QString& path, Completion completion) override;

    // The synchronous work behind both: the path written, or the error. `source` is either the
    // bytes or a file to copy. `hardLinks` false takes the way of a file system without them
    // at once (tests; otherwise it is taken when linking is not supported).
    struct Written {
        QString path;
        std::optional<QString> error;
    };
    static Written writeNew(const QString& folder, const QString& extension,
                            const QByteArray& bytes, const QString& sourcePath,
                            bool hardLinks = true);

private:
    QString m_picturesFolder;
    QString m_videosFolder;
};
