#pragma once

#include <QImage>
#include <QSize>
#include <optional>

// One local video file read picture by picture, each scaled to cover the bounds it is asked for
// (never up), by a single-threaded decoder. Made by FFmpegLibrary::openFrameReader.
class FrameReader {
public:
    struct Frame {
        QImage image;
        double seconds; // from the start of the video
    };

    virtual ~FrameReader() = default;
    // The next picture; with `loop`, the first again after the last. Nothing at the end, or
    // when the file cannot be read on.
    virtual std::optional<Frame> next(QSize bounds, bool loop) = 0;
};
