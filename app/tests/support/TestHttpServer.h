#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>
#include <functional>

class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 for tests, running on the test's own event loop.
//
//   TestHttpServer server;                       // listens on a free port at once
//   server.setReply("/get_source_faces", {200, R"({"data": []})"});
//   NetworkManager manager(server.baseURL());
//   ... run the code under test ...
//   server.requests()                            // everything received, in arrival order
//
// Replies are scripted per path (the query is not part of the path). A path without a script
// gets 404 with an empty body. Every reply closes its connection.
class TestHttpServer : public QObject {
    Q_OBJECT
public:
    struct Reply {
        int status = 200;
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers; // extra header fields
        int delayMs = 0;                                  // wait this long before answering
        bool held = false; // answered only when the test calls releaseHeld()
    };

    struct Request {
        QByteArray method;
        QByteArray target; // as on the request line: path and query
        QString path;      // decoded path without the query
        QUrlQuery query;
        QMap<QByteArray, QByteArray> headers; // names lower-cased; last value of a repeated name
        QList<QByteArray> headerLines;        // every header line as received
        QByteArray body;
        QByteArray raw; // the request exactly as it arrived
    };

    explicit TestHttpServer(QObject* parent = nullptr);

    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    // http://127.0.0.1:<port>
    QUrl baseURL() const;

    // The same reply for every request to `path`.
    void setReply(const QString& path, Reply reply);
    // Replies to `path` taken in order; the last one repeats once the list runs out.
    void setReplies(const QString& path, QList<Reply> replies);
    // Computes the reply for `path` from the request; wins over scripted replies.
    void setHandler(const QString& path, std::function<Reply(const Request&)> handler);

    const QList<Request>& requests() const { return m_requests; }
    QList<Request> requestsTo(const QString& path) const;
    void clearRequests() { m_requests.clear(); }
    // Runs the event loop until `count` requests in all have arrived, or the timeout passes.
    bool waitForRequests(qsizetype count, int timeoutMs = 5000);

    // Answers the oldest `count` requests whose reply is held (all of them when negative), in
    // the order they arrived.
    void releaseHeld(qsizetype count = -1);
    qsizetype heldCount() const { return m_held.size(); }

    // Stops accepting connections; the port then refuses.
    void close() { m_server.close(); }

signals:
    void requestReceived(const TestHttpServer::Request& request);

private:
    void accept();
    void readFrom(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Request& request);
    Reply replyFor(const Request& request);

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QHash<QString, QList<Reply>> m_replies;
    QHash<QString, std::function<Reply(const Request&)>> m_handlers;
    QList<Request> m_requests;
    QList<std::function<void()>> m_held; // the writes of held replies, oldest first
};
