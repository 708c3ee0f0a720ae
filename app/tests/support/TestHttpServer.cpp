/*
 * A loopback HTTP server for tests. accept() gives each connection a byte buffer, and readFrom()
 * appends incoming bytes and peels off every complete request with takeRequest(). Each request is
 * recorded and signalled, and answer() writes the reply chosen by replyFor(). For a given path a
 * handler wins over scripted replies, and a scripted list is consumed from the front until one
 * reply remains. A reply is written at once, after a timer, or stashed in m_held until
 * releaseHeld(), and it always closes its connection.
 */
#include "support/TestHttpServer.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

namespace {

// Statuses without a listed phrase still get a well-formed status line, with the generic phrase
// "Status".
QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// The request at the front of `buffer`, once it has fully arrived.
std::optional<TestHttpServer::Request> takeRequest(QByteArray& buffer) {
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return std::nullopt;
    // Lines are split on '\n' only; trimmed() below removes the '\r' left at the end of each CRLF
    // line.
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    TestHttpServer::Request request;
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (qsizetype index = 1; index < lines.size(); ++index) {
        const QByteArray line = lines[index].trimmed();
        const qsizetype colon = line.indexOf(':');
        // colon <= 0 skips lines with no name, including empty lines and lines that start with
        // ':'.
        if (colon <= 0)
            continue;
        request.headerLines.append(line);
        request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    // A missing or unparsable Content-Length counts as zero. For example, headEnd 40 and length 10
    // need 40 + 4 + 10 = 54 bytes in the buffer before the request is taken.
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    const qsizetype total = headEnd + 4 + length;
    if (buffer.size() < total)
        return std::nullopt;
    request.body = buffer.mid(headEnd + 4, length);
    request.raw = buffer.left(total);
    // Only this request's bytes are removed, so a pipelined next request stays at the front for
    // the loop in readFrom().
    buffer.remove(0, total);
    const QUrl url(QString::fromLatin1(request.target));
    request.path = url.path();
    request.query = QUrlQuery(url);
    return request;
}

} // namespace

TestHttpServer::TestHttpServer(QObject* parent)
    : QObject(parent) {
    connect(&m_server, &QTcpServer::newConnection, this, &TestHttpServer::accept);
    m_server.listen(QHostAddress::LocalHost, 0);
}

QUrl TestHttpServer::baseURL() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

void TestHttpServer::setReply(const QString& path, Reply reply) {
    m_replies.insert(path, {std::move(reply)});
}

void TestHttpServer::setReplies(const QString& path, QList<Reply> replies) {
    m_replies.insert(path, std::move(replies));
}

void TestHttpServer::setHandler(const QString& path, std::function<Reply(const Request&)> handler) {
    m_handlers.insert(path, std::move(handler));
}

QList<TestHttpServer::Request> TestHttpServer::requestsTo(const QString& path) const {
    QList<Request> found;
    for (const Request& request : m_requests) {
        if (request.path == path)
            found.append(request);
    }
    return found;
}

bool TestHttpServer::waitForRequests(qsizetype count, int timeoutMs) {
    return QTest::qWaitFor([&] { return m_requests.size() >= count; }, timeoutMs);
}

void TestHttpServer::accept() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void TestHttpServer::readFrom(QTcpSocket* socket) {
    // This is a reference to the buffer accept() inserted, so partial bytes left over persist
    // between readyRead signals.
    QByteArray& buffer = m_buffers[socket];
    buffer.append(socket->readAll());
    while (auto request = takeRequest(buffer)) {
        m_requests.append(*request);
        emit requestReceived(*request);
        answer(socket, *request);
    }
}

TestHttpServer::Reply TestHttpServer::replyFor(const Request& request) {
    if (const auto handler = m_handlers.constFind(request.path); handler != m_handlers.constEnd())
        return (*handler)(request);
    auto scripted = m_replies.find(request.path);
    if (scripted == m_replies.end() || scripted->isEmpty())
        return Reply{404, {}, {}, 0};
    // The last remaining reply is returned without being removed, so it repeats. For example,
    // scripted replies A, B, C answer A, B, C, C, C.
    return scripted->size() > 1 ? scripted->takeFirst() : scripted->first();
}

void TestHttpServer::answer(QTcpSocket* socket, const Request& request) {
    const Reply reply = replyFor(request);
    QByteArray bytes =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    bytes += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    bytes += "Connection: close\r\n";
    for (const auto& [name, value] : reply.headers)
        bytes += name + ": " + value + "\r\n";
    bytes += "\r\n" + reply.body;
    // QPointer lets a delayed or held write see that the socket was deleted after a disconnect,
    // and skip it.
    QPointer<QTcpSocket> target(socket);
    auto write = [target, bytes] {
        if (!target)
            return;
        target->write(bytes);
        target->disconnectFromHost();
    };
    if (reply.held)
        m_held.append(write);
    else if (reply.delayMs > 0)
        QTimer::singleShot(reply.delayMs, this, write);
    else
        write();
}

void TestHttpServer::releaseHeld(qsizetype count) {
    // A negative count releases everything, and a count above the held size is clamped. The writes
    // are taken out of m_held before any of them runs, so m_held already reflects the release
    // while they execute.
    const qsizetype released = count < 0 ? m_held.size() : std::min(count, m_held.size());
    const QList<std::function<void()>> writes = m_held.mid(0, released);
    m_held.remove(0, released);
    for (const auto& write : writes)
        write();
}
