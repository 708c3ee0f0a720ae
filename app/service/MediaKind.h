#pragma once

#include <QMap>
#include <QString>
#include <QUrl>

// The two extension-to-MIME tables (keys lower-case).
const QMap<QString, QString>& imageMimeTypes(); // jpeg, jpg, png
const QMap<QString, QString>& videoMimeTypes(); // the seven video types and heic, heif, tiff, gif

// The extension is the text after the last "." of the full address text, lower-cased; an address
// without "." uses its whole text and so matches nothing.
bool isImage(const QUrl& url);
bool isVideo(const QUrl& url);
