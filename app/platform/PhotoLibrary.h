#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

// The user's photo library, where finished swaps are saved. A save answers later, never inside
// the call, through its completion with an optional error (absent: saved) and the path of the
// saved file (empty on failure). The completion may run on any thread.
class PhotoLibrary {
public:
    using Completion =
        std::function<void(const std::optional<QString>& error, const QString& savedPath)>;

    virtual ~PhotoLibrary() = default;

    // The one on this machine (DesktopPhotoLibrary over the user's folders).
    static PhotoLibrary& shared();

    // A picture, already read and checked to decode; `extension` names its format ("png").
    virtual void saveImage(const QByteArray& encoded, const QString& extension,
                           Completion completion) = 0;
    // The video file at `path`, copied; its format is not checked beforehand.
    virtual void saveVideo(const QString& path, Completion completion) = 0;
};
