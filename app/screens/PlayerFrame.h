#pragma once

#include <QRectF>
#include <QSizeF>
#include <optional>

// Where a video of `naturalSize` is drawn inside a view of `bounds` in centre mode: the whole
// picture, as large as fits, centred (the stored size, without the track's rotation).
// Absent when the natural size is unknown: empty, negative or not a number. An empty view gets
// a frame of no size at its centre.
std::optional<QRectF> centerModeFrame(QSizeF naturalSize, QSizeF bounds);
