#pragma once

#include "errors/AppError.h"
#include "service/Payloads.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>
#include <expected>

class FSManager;
class KeychainStorageManager;
class NetworkManager;

// The typed operations of the face-swap service. Each builds its request afresh, so they may
// run side by side; every failure reaches the caller as an AppError.
class SwapAPI {
public:
    SwapAPI(NetworkManager& network, KeychainStorageManager& keychain, FSManager& files);

    // Over the shared network manager, token store and history store.
    static SwapAPI& shared();

    // The stored token, or a new one from the service, stored before it is returned.
    QCoro::Task<std::expected<QString, AppError>> generateToken() const;
    // The faces of the current source, as face addresses.
    QCoro::Task<std::expected<QList<QUrl>, AppError>> sourceFaces() const;
    // Uploads a local file as the source, or as the target (image or video by its extension).
    // The file is read on a worker thread.
    QCoro::Task<std::expected<QList<QUrl>, AppError>> upload(QUrl fileURL, bool isTarget) const;
    // Deletes the user's content on the service.
    QCoro::Task<std::expected<void, AppError>> deleteContent() const;
    // Starts a swap task and returns its id. `taskType` is "ImageToImage" or "ImageToVideo".
    QCoro::Task<std::expected<qint64, AppError>> swap(QUrl sourceFace, QUrl targetFace,
                                                      QString taskType, bool realistic,
                                                      bool enhancement) const;
    // The task's status text, unchanged.
    QCoro::Task<std::expected<QString, AppError>> checkStatus(qint64 taskId) const;
    // Downloads the finished file into the task's history folder as result_content.png
    // ("ImageToImage") or result_content.mp4 (otherwise), written on a worker thread. A body
    // that is not a PNG (or an MP4 container) is an error and nothing is written.
    QCoro::Task<std::expected<void, AppError>> getResult(qint64 taskId, QString folderName,
                                                         QString taskType) const;

    // Face addresses of a reply, in descending order of their text: only addresses on the
    // service's own origin (http or https, its scheme, host and port, no user name) are kept, so
    // a reply can never make the app open a local file or another host; at most `maxFaces`.
    static QList<QUrl> faceAddresses(const FaceListResponse& response, const QUrl& service);
    // Whether the app may load `address` as something the service handed back.
    static bool isServiceAddress(const QUrl& address, const QUrl& service);
    // The last path piece of a face address without its final extension; empty if none.
    static QString baseName(const QUrl& faceAddress);

    static constexpr qint64 uploadLimit = 31457280; // 30 MiB
    // A photo with more faces than this is no source a person picks from.
    static constexpr qsizetype maxFaces = 48;

private:
    NetworkManager& m_network;
    KeychainStorageManager& m_keychain;
    FSManager& m_files;
};
