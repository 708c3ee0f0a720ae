#pragma once

#include "errors/AppError.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QList>
#include <QString>
#include <QUrl>
#include <expected>
#include <optional>
#include <utility>

// The finished swaps on the device: documents/history/<creation time>/ holds the picked target
// ("original_content.<ext>") and the downloaded result ("result_content.<ext>"); documents/target/
// holds the latest picked target file. Stateless: every call recomputes its paths. Files are
// written atomically, so a crash mid-write leaves the previous file or none, never half of one.
class FSManager {
public:
    // The documents directory is the app's data location.
    FSManager();
    // A fixed documents directory (tests); nothing means the platform reports none.
    explicit FSManager(std::optional<QString> documentsPath);

    static FSManager& shared();

    std::optional<QUrl> documentsDirectory() const;

    // Copies the picked file into a new history folder and returns the folder's name. Runs the
    // file work on a worker thread.
    QCoro::Task<std::expected<QString, AppError>> createHistoryItem(QUrl fileURL) const;
    // The blocking form of createHistoryItem, for callers already off the main thread.
    std::expected<QString, AppError> createHistoryItemNow(const QUrl& fileURL) const;

    // Writes result_content.<extension> into an existing history folder.
    std::expected<void, AppError> saveResult(const QByteArray& data, const QString& folderName,
                                             const QString& extension) const;
    // (origin, result) of a history folder.
    std::expected<std::pair<QUrl, QUrl>, AppError> historyItem(const QString& folderName) const;
    // Every entry of the history directory, unsorted; empty when there is none.
    QList<QUrl> historyFolders() const;
    // Removes the history directory with everything in it; the target folder stays.
    void deleteHistory() const;
    // Writes target/<fileName>, replacing an earlier file of that name.
    std::expected<QUrl, AppError> saveTarget(const QByteArray& data, const QString& fileName) const;

    // A folder name for a time given as seconds since 1970: the shortest decimal that reads back
    // to the same value, always with a point and a fractional digit ("1700000000.0").
    static QString folderName(double secondsSince1970);

private:
    static QFuture<std::expected<QString, AppError>> startCreating(const FSManager& store,
                                                                   const QUrl& fileURL);
    std::optional<QString> historyPath() const;

    bool m_fixed = false;
    std::optional<QString> m_documentsPath;
};
