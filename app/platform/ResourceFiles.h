#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// A compiled-in resource as a file a media player can open. The player cannot read resources
// itself: handed a "qrc:" address it copies the file to a temporary name for as long as it plays,
// and a killed app leaves that copy behind for good. Here the copy is made once, under the app's
// cache folder, named by its content, and reused by every later start (and rewritten only when it
// differs from the resource). Absent when the resource is missing or the cache cannot be written.
std::optional<QUrl> cachedResourceFile(const QString& resourcePath);
