/*
 * Parses a history folder's name back into the UTC time it encodes and pairs that time with the
 * folder's two files.
 */
#include "storage/SwapHistoryItem.h"

#include <cmath>

std::optional<SwapHistoryItem> SwapHistoryItem::make(const QString& folderName, QUrl origin,
                                                     QUrl result) {
    bool ok = false;
    const double seconds = folderName.toDouble(&ok);
    if (!ok || !std::isfinite(seconds))
        return std::nullopt;
    // Example: 1700000000.25 gives 1700000000250 ms; rounding absorbs the binary error of the
    // fraction.
    const auto msecs = static_cast<qint64>(std::llround(seconds * 1000.0));
    return SwapHistoryItem{QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC), std::move(origin),
                           std::move(result)};
}
