/*
 * Implements the on-device store of finished swaps. Each method that touches files first derives
 * its paths from documentsDirectory: either the fixed path given at construction or the platform's
 * app-data location, resolved fresh on each call. createHistoryItem hands createHistoryItemNow to
 * a worker thread, which copies the picked file into a folder named after the current time and
 * returns that name. saveResult and historyItem later use the name to find the folder again. All
 * writes go through writeAtomically, and the expected-returning methods report failures as unknown
 * AppErrors carrying a readable description.
 */
#include "storage/FSManager.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <array>
#include <charconv>
#include <chrono>

namespace {

// Names of the two subfolders of the documents directory, and the stems that historyItem matches
// the files in each history folder against.
const QString historyFolderName = QStringLiteral("history");
const QString targetFolderName = QStringLiteral("target");
const QString originStem = QStringLiteral("original_content");
const QString resultStem = QStringLiteral("result_content");

AppError failure(const QString& line) {
    return AppError::unknown(line);
}

// The textual form of a file-system failure: what failed, and where.
QString describe(const QString& what, const QString& path) {
    return QStringLiteral("%1 (\"%2\")").arg(what, path);
}

std::expected<void, AppError> createDirectoryIfNeeded(const QString& path) {
    // An existing path counts as done whether it is a folder or a file; so does a symbolic link
    // whose target is gone, which exists() alone reports as absent.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        return {};
    // mkpath also creates every missing parent, so the history folder itself appears with the
    // first item.
    if (!QDir().mkpath(path))
        return std::unexpected(
            failure(QStringLiteral("FS failed create directory error: ") +
                    describe(QStringLiteral("Could not create directory"), path)));
    return {};
}

// Written to a temporary file and renamed over the target only once complete.
std::expected<void, AppError> writeAtomically(const QString& path, const QByteArray& data) {
    QSaveFile file(path);
    // Short-circuit order: a failed open skips the write, and a short write skips commit, so the
    // target is replaced only after every byte was written.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return std::unexpected(failure(QStringLiteral("FS save error: ") + describe(reason, path)));
    }
    return {};
}

// "result_content.png" or "result_content" match "result_content"; a temporary file left beside
// it by an interrupted write ("result_content.png.a1B2c3") does not.
bool isContentFile(const QString& fileName, const QString& stem) {
    // Accepts the bare stem or the stem plus exactly one extension: "original_content.jpeg.part"
    // has the remainder "jpeg.part", which holds a point, so it is rejected, while
    // "original_content." leaves an empty remainder and counts.
    if (fileName == stem)
        return true;
    if (!fileName.startsWith(stem + u'.'))
        return false;
    return !QStringView(fileName).mid(stem.size() + 1).contains(u'.');
}

} // namespace

QFuture<std::expected<QString, AppError>> FSManager::startCreating(const FSManager& store,
                                                                   const QUrl& fileURL) {
    // The lambda captures the store by value, so the worker holds its own copy of the fixed flag
    // and path and resolves the same paths as the caller's object.
    return QtConcurrent::run([store, fileURL] { return store.createHistoryItemNow(fileURL); });
}

FSManager::FSManager() = default;

FSManager::FSManager(std::optional<QString> documentsPath)
    : m_fixed(true)
    , m_documentsPath(std::move(documentsPath)) {}

FSManager& FSManager::shared() {
    static FSManager manager;
    return manager;
}

std::optional<QUrl> FSManager::documentsDirectory() const {
    // A fixed store with no path yields an empty string, which the next check turns into no
    // directory, as when the platform reports none.
    QString path = m_fixed ? m_documentsPath.value_or(QString())
                           : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (path.isEmpty())
        return std::nullopt;
    // Made absolute so that a relative fixed path still gives a complete file URL.
    return QUrl::fromLocalFile(QDir(path).absolutePath());
}

std::optional<QString> FSManager::historyPath() const {
    const auto documents = documentsDirectory();
    if (!documents)
        return std::nullopt;
    return QDir(documents->toLocalFile()).filePath(historyFolderName);
}

QString FSManager::folderName(double secondsSince1970) {
    std::array<char, 64> buffer{};
    // Without a precision, the fixed format writes the shortest digits that parse back to the same
    // double: 1700000000.25 becomes "1700000000.25".
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                            secondsSince1970, std::chars_format::fixed);
    // to_chars fails only when the digits do not fit the 64-byte buffer; the fallback then writes
    // six decimals.
    QString text = error == std::errc() ? QString::fromLatin1(buffer.data(), end - buffer.data())
                                        : QString::number(secondsSince1970, 'f', 6);
    // A whole number gets ".0" so every name has a point: "1700000000" becomes "1700000000.0".
    if (!text.contains(u'.'))
        text += QStringLiteral(".0");
    return text;
}

QCoro::Task<std::expected<QString, AppError>> FSManager::createHistoryItem(QUrl fileURL) const {
    // Started outside the co_await expression: g++ 12 destroys temporaries captured there twice.
    QFuture<std::expected<QString, AppError>> work = startCreating(*this, fileURL);
    // Resumes once the worker's future finishes and passes its expected value, success or error,
    // on unchanged.
    auto created = co_await work;
    co_return created;
}

// Order matters: the history path is checked, then the source is read completely, and only then is
// a folder made, so a bad source leaves no empty folder behind.
std::expected<QString, AppError> FSManager::createHistoryItemNow(const QUrl& fileURL) const {
    const auto history = historyPath();
    if (!history)
        return std::unexpected(failure(QStringLiteral("Failed to obtain history directory path")));

    QFile source(fileURL.toLocalFile());
    if (!fileURL.isLocalFile() || !source.open(QIODevice::ReadOnly))
        return std::unexpected(
            failure(QStringLiteral("Failed to retrieve data from ") + fileURL.toString()));
    const QByteArray data = source.readAll();
    // readAll has no failure result of its own, so the device error tells a failed read from an
    // empty file, which is copied as is.
    if (source.error() != QFileDevice::NoError)
        return std::unexpected(
            failure(QStringLiteral("Failed to retrieve data from ") + fileURL.toString()));

    // Wall-clock seconds with their fraction become the folder name, which SwapHistoryItem::make
    // turns back into a date.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const double seconds = std::chrono::duration<double>(now).count();
    const QString name = folderName(seconds);
    const QString folder = QDir(*history).filePath(name);
    if (auto created = createDirectoryIfNeeded(folder); !created)
        return std::unexpected(created.error());

    // The source suffix is kept in its own case: "photo.JPG" is stored as "original_content.JPG".
    const QString extension = QFileInfo(fileURL.toLocalFile()).suffix();
    const QString target = QDir(folder).filePath(originStem + u'.' + extension);
    if (auto written = writeAtomically(target, data); !written)
        return std::unexpected(written.error());
    return name;
}

std::expected<void, AppError> FSManager::saveResult(const QByteArray& data,
                                                    const QString& folderName,
                                                    const QString& extension) const {
    const auto history = historyPath();
    if (!history)
        return std::unexpected(failure(QStringLiteral("Failed to obtain history directory path")));
    // The folder is not made here: a swap whose folder has gone is not brought back.
    return writeAtomically(
        QDir(*history).filePath(folderName + u'/' + resultStem + u'.' + extension), data);
}

std::expected<std::pair<QUrl, QUrl>, AppError>
FSManager::historyItem(const QString& folderName) const {
    const auto history = historyPath();
    if (!history)
        return std::unexpected(failure(QStringLiteral("Failed to obtain history directory path")));
    const QString folder = QDir(*history).filePath(folderName);
    const QFileInfo folderInfo(folder);
    // A missing folder, a plain file of that name, or an unreadable folder all fail here before
    // anything is listed.
    if (!folderInfo.isDir() || !folderInfo.isReadable())
        return std::unexpected(
            failure(QStringLiteral("FS failed to read directory: ") +
                    describe(QStringLiteral("No such readable folder"), folder)));

    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    std::optional<QUrl> origin;
    std::optional<QUrl> result;
    // Matched on the file name alone: the documents path may itself contain these words.
    for (const QFileInfo& entry : entries) {
        if (!origin && isContentFile(entry.fileName(), originStem))
            origin = QUrl::fromLocalFile(entry.absoluteFilePath());
        if (!result && isContentFile(entry.fileName(), resultStem))
            result = QUrl::fromLocalFile(entry.absoluteFilePath());
    }
    // Both files are required: a folder whose result was never saved is an error, not a
    // half-filled pair.
    if (!origin)
        return std::unexpected(failure(
            QStringLiteral("Failed to read history item: no original content in the folder")));
    if (!result)
        return std::unexpected(failure(
            QStringLiteral("Failed to read history item: no result content in the folder")));
    return std::pair{*origin, *result};
}

QList<QUrl> FSManager::historyFolders() const {
    const auto history = historyPath();
    if (!history)
        return {};
    QList<QUrl> folders;
    const QFileInfoList entries = QDir(*history).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries)
        folders.append(QUrl::fromLocalFile(entry.absoluteFilePath()));
    return folders;
}

void FSManager::deleteHistory() const {
    // A missing history path or a failed removal is ignored; nothing is reported.
    if (const auto history = historyPath())
        QDir(*history).removeRecursively();
}

std::expected<QUrl, AppError> FSManager::saveTarget(const QByteArray& data,
                                                    const QString& fileName) const {
    const auto documents = documentsDirectory();
    if (!documents)
        return std::unexpected(failure(QStringLiteral("Failed to obtain target directory")));
    const QString folder = QDir(documents->toLocalFile()).filePath(targetFolderName);
    if (auto created = createDirectoryIfNeeded(folder); !created)
        return std::unexpected(created.error());
    const QString path = QDir(folder).filePath(fileName);
    // An earlier file of the same name is replaced atomically; the returned URL names the written
    // file.
    if (auto written = writeAtomically(path, data); !written)
        return std::unexpected(written.error());
    return QUrl::fromLocalFile(path);
}
