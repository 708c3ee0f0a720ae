#pragma once

#include <QByteArray>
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

// What a downloaded result holds, by its content rather than its name: a PNG file (the eight
// signature bytes and an IHDR chunk first), or an MP4 family container (top-level boxes that
// cover the file exactly, an "ftyp" first and a "moov" among them). An HTML page, an empty body
// or random bytes are neither.
bool isPNGFile(const QByteArray& data);
bool isMP4Container(const QByteArray& data);
