#pragma once

#include <QObject>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// Folders of files with the ages the picker's tests need; gone when the program ends.
class FolderFixtures : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Each entry is "name" or "name/" (a folder) with its age in seconds, as {name, age}.
    // Files of a picture type hold a small picture; the rest a few bytes.
    Q_INVOKABLE QUrl makeFolder(const QVariantList& entries);

private:
    QTemporaryDir m_root;
    int m_made = 0;
};
