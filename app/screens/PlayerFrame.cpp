/*
 * Computes where a video's picture fits, centred and aspect-kept, inside a view, giving nothing
 * for an unusable natural size.
 */
#include "screens/PlayerFrame.h"

#include <cmath>

std::optional<QRectF> centerModeFrame(QSizeF naturalSize, QSizeF bounds) {
    const qreal w = naturalSize.width();
    const qreal h = naturalSize.height();
    if (!std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0)
        return std::nullopt;
    const qreal W = bounds.width() > 0 ? bounds.width() : 0;
    const qreal H = bounds.height() > 0 ? bounds.height() : 0;
    if (W == 0 || H == 0)
        return QRectF(W / 2, H / 2, 0, 0);

    const qreal ratio = w / h;
    // For example, 1920x1080 in 1000x1000 has a ratio of 1.78, which is not below 1, so the
    // picture is 1000x562.5 at y 218.75.
    const QSizeF size = ratio < W / H ? QSizeF(ratio * H, H) : QSizeF(W, W / ratio);
    return QRectF((W - size.width()) / 2, (H - size.height()) / 2, size.width(), size.height());
}
