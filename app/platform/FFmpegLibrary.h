#pragma once

#include <memory>

class FrameReader;
class QString;

// The app's own use of FFmpeg (the history's video stills) lives in a library of its own,
// loaded on first use: FFmpeg and its codecs' hundred libraries are not loaded and relocated
// before the first frame.
namespace FFmpegLibrary {

// Loads it once, from any thread. FFmpeg's log, which the media backend's FFmpeg shares, then
// stays quiet (the backend reports its search for a hardware decoder there). False, with one
// warning, when the library is missing.
bool load();

// A reader of a local video file (MP4 family, Matroska); null when the file cannot be read or
// the library is missing.
std::unique_ptr<FrameReader> openFrameReader(const QString& path);

} // namespace FFmpegLibrary
