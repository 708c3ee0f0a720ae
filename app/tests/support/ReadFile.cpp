/*
 * Reads a whole file into memory, or returns an empty array when opening fails.
 */
#include "support/ReadFile.h"

#include <QFile>

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray readFile(const QUrl& file) {
    return readFile(file.toLocalFile());
}
