#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// The whole content of a file (a path, a resource path or a local file's URL); empty when it
// cannot be read.
QByteArray readFile(const QString& path);
QByteArray readFile(const QUrl& file);
