#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <optional>

// One finished swap as the history screen lists it.
struct SwapHistoryItem {
    QDateTime date; // when the swap was made, from its folder name
    QUrl origin;    // the folder's original_content file
    QUrl result;    // the folder's result_content file

    // The item of a history folder whose name is its creation time in seconds since 1970;
    // nothing when the name is not such a time.
    static std::optional<SwapHistoryItem> make(const QString& folderName, QUrl origin, QUrl result);

    bool operator==(const SwapHistoryItem&) const = default;
};
