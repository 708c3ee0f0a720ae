#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

// The real face-swap service for app tests: `pellora-server` (path in PELLORA_SERVER_BIN) on a
// free loopback port with its data in a temporary folder. Stopped when this goes away.
//
//   PelloraServerProcess server;
//   if (!server.start()) QFAIL(qPrintable(server.failure()));
//   NetworkManager network(server.baseURL());
class PelloraServerProcess {
public:
    PelloraServerProcess() = default;
    ~PelloraServerProcess();

    PelloraServerProcess(const PelloraServerProcess&) = delete;
    PelloraServerProcess& operator=(const PelloraServerProcess&) = delete;

    // The binary named by PELLORA_SERVER_BIN; empty when the variable is not set.
    static QString binaryPath();

    // Starts the service and waits until it listens. False with failure() set otherwise.
    bool start(int timeoutMs = 60000);
    // SIGTERM, then waits for the process to end.
    void stop();
    // Holds the service still (SIGSTOP): requests sent meanwhile wait for resume(). For a test
    // that must catch a swap in the middle, however fast the service swaps.
    void pause();
    void resume();

    QUrl baseURL() const { return m_baseURL; }
    const QString& failure() const { return m_failure; }
    // Everything the service wrote to its error stream so far (request log, diagnostics).
    QByteArray errorOutput();

private:
    QTemporaryDir m_dataDir;
    QProcess m_process;
    QUrl m_baseURL;
    QString m_failure;
    QByteArray m_errors;
};
