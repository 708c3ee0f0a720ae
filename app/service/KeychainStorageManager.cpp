/*
 * Reads and writes text items in the platform secure store through QtKeychain jobs, each awaited
 * as a coroutine through run(). get and set build a job on the coroutine frame, scoped by the
 * service name, and await its finished signal. They then map its error code onto the manager's
 * Error kinds.
 */
#include "service/KeychainStorageManager.h"

#include <QCoro/QCoroSignal>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace {

// Starts the job only once the coroutine waits for it, so that a job failing at once cannot
// finish before anyone listens.
QCoro::Task<void> run(QKeychain::Job& job) {
    // Auto-delete is off because the job lives on the caller's coroutine frame. The insecure
    // fallback is off so nothing is written in plain text.
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QTimer::singleShot(0, &job, [&job] { job.start(); });
    co_await qCoro(&job, &QKeychain::Job::finished);
}

} // namespace

KeychainStorageManager::KeychainStorageManager(QString serviceName)
    : m_serviceName(std::move(serviceName)) {}

KeychainStorageManager& KeychainStorageManager::shared() {
    static KeychainStorageManager manager;
    return manager;
}

QCoro::Task<std::expected<std::optional<QString>, KeychainStorageManager::Error>>
KeychainStorageManager::get(QString key) const {
    QKeychain::ReadPasswordJob job(m_serviceName);
    job.setKey(key);
    co_await run(job);
    // EntryNotFound yields an empty optional, which tells a missing item apart from a failed read.
    if (job.error() == QKeychain::EntryNotFound)
        co_return std::optional<QString>();
    if (job.error() != QKeychain::NoError)
        co_return std::unexpected(Error{Error::Kind::Read, job.errorString()});
    co_return std::optional<QString>(job.textData());
}

QCoro::Task<std::expected<void, KeychainStorageManager::Error>>
KeychainStorageManager::set(QString key, QString value) const {
    QKeychain::WritePasswordJob job(m_serviceName);
    job.setKey(key);
    job.setTextData(value);
    co_await run(job);
    if (job.error() != QKeychain::NoError)
        co_return std::unexpected(Error{Error::Kind::Write, job.errorString()});
    co_return {};
}
