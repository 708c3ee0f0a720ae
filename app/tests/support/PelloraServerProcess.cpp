/*
 * Runs the pellora-server binary as a child process for one test. start() launches it on a
 * loopback port it picks itself and reads its standard output until a "listening on" line gives
 * the base URL. stop() ends it with SIGTERM, falling back to SIGKILL, and pause()/resume() freeze
 * and thaw it with job-control signals. Standard error is gathered across calls, so errorOutput()
 * returns everything seen so far. The destructor calls stop(), so a test that returns early still
 * ends the process.
 */
#include "support/PelloraServerProcess.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

#include <csignal>

PelloraServerProcess::~PelloraServerProcess() {
    stop();
}

QString PelloraServerProcess::binaryPath() {
    return qEnvironmentVariable("PELLORA_SERVER_BIN");
}

bool PelloraServerProcess::start(int timeoutMs) {
    const QString binary = binaryPath();
    if (binary.isEmpty()) {
        m_failure = QStringLiteral("PELLORA_SERVER_BIN is not set");
        return false;
    }
    if (!m_dataDir.isValid()) {
        m_failure = QStringLiteral("no temporary data folder");
        return false;
    }
    // Port 0: the service picks a free one and names its address on the first line it prints.
    m_process.start(binary, {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                             QStringLiteral("--data-dir"), m_dataDir.path(),
                             QStringLiteral("--workers"), QStringLiteral("1")});
    if (!m_process.waitForStarted(timeoutMs)) {
        m_failure = QStringLiteral("cannot start %1: %2").arg(binary, m_process.errorString());
        return false;
    }

    static const QRegularExpression listening(QStringLiteral("listening on (\\S+)"));
    QByteArray output;
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (m_process.state() != QProcess::Running) {
            m_failure =
                QStringLiteral("pellora-server ended: %1").arg(QString::fromUtf8(errorOutput()));
            return false;
        }
        // Each wait is capped at 100 ms so the loop rechecks both the deadline and whether the
        // process died. Output is kept whole because the line may arrive split over several reads.
        m_process.waitForReadyRead(100);
        output += m_process.readAllStandardOutput();
        const auto match = listening.match(QString::fromUtf8(output));
        if (match.hasMatch()) {
            m_baseURL = QUrl(match.captured(1));
            return true;
        }
    }
    m_failure = QStringLiteral("pellora-server did not say where it listens");
    return false;
}

void PelloraServerProcess::stop() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    // A process held by SIGSTOP leaves SIGTERM pending until it is continued, so it is resumed
    // first; otherwise the 15 s wait would always run out and end in a kill.
    resume();
    m_process.terminate();
    if (!m_process.waitForFinished(15000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void PelloraServerProcess::pause() {
    if (m_process.state() != QProcess::NotRunning)
        ::kill(static_cast<pid_t>(m_process.processId()), SIGSTOP);
}

void PelloraServerProcess::resume() {
    if (m_process.state() != QProcess::NotRunning)
        ::kill(static_cast<pid_t>(m_process.processId()), SIGCONT);
}

QByteArray PelloraServerProcess::errorOutput() {
    // Reading drains the pipe, so the bytes are kept in m_errors and later calls still return
    // earlier output.
    m_errors += m_process.readAllStandardError();
    return m_errors;
}
