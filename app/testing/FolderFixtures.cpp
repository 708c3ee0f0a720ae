/*
 * Builds numbered folders "0", "1", and so on inside one temporary directory, and fills each with
 * the listed entries, backdated by their ages.
 */
#include "FolderFixtures.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>

QUrl FolderFixtures::makeFolder(const QVariantList& entries) {
    const QString folder = m_root.filePath(QString::number(m_made++));
    QDir().mkpath(folder);
    const QDateTime now = QDateTime::currentDateTime();
    for (const QVariant& entry : entries) {
        const QVariantMap fields = entry.toMap();
        const QString name = fields.value(QStringLiteral("name")).toString();
        // An age of 3600 gives a modification time one hour before the call; a missing age reads
        // as 0, which means now.
        const QDateTime time = now.addSecs(-fields.value(QStringLiteral("age")).toLongLong());
        const QString path = QDir(folder).filePath(name);
        if (name.endsWith(u'/')) {
            QDir().mkpath(path);
        } else if (name.endsWith(u".jpg") || name.endsWith(u".png")) {
            QImage picture(16, 12, QImage::Format_RGB32);
            picture.fill(Qt::darkCyan);
            picture.save(path);
        } else {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write("not a picture");
        }
        QFile file(path);
        // ReadWrite opens an existing file without truncating it, so the content written above
        // survives while its time is set.
        if (file.open(QIODevice::ReadWrite))
            file.setFileTime(time, QFileDevice::FileModificationTime);
    }
    return QUrl::fromLocalFile(folder);
}
