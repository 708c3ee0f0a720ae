/*
 * Tests NetworkManager against a local TestHttpServer, waiting on each coroutine with
 * QCoro::waitFor. Data-driven slots cover how reply status and body become a result or a
 * NetworkError, and how a refused connection is reported. They also check that a background grant
 * is ended exactly once, that a request's own header beats a common one, and what the network log
 * category records. ExpiringGrants stands in for BackgroundTasks so the test can expire or refuse
 * grants. LogCapture collects the log lines each test compares.
 */
#include "service/NetworkManager.h"
#include "support/TestHttpServer.h"

#include <QCoro/QCoroTask>
#include <QMutex>
#include <QTest>

namespace {

// Grants that the test expires at will, recording every end call.
class ExpiringGrants final : public BackgroundTasks {
public:
    // The name is recorded before the refusal check, so a refused grant still shows in names.
    // Identifiers are pre-incremented from next, so the first grant is 101.
    Identifier begin(const QString& name, std::function<void()> expiryHandler) override {
        names.append(name);
        if (refuse)
            return invalid;
        const Identifier identifier = ++next;
        handlers.insert(identifier, std::move(expiryHandler));
        return identifier;
    }
    // Every call is appended, even for an unknown or already removed identifier, so a second end
    // shows up as a duplicate in ends.
    void end(Identifier identifier) override {
        ends.append(identifier);
        handlers.remove(identifier);
    }
    // Iterates over a copy because a handler may call end, which removes entries from handlers
    // during the loop.
    void expireAll() {
        const auto pending = handlers;
        for (const auto& handler : pending)
            handler();
    }

    bool refuse = false;
    Identifier next = 100;
    QStringList names;
    QList<Identifier> ends;
    QMap<Identifier, std::function<void()>> handlers;
};

// Everything written to the network log category while it lives.
class LogCapture {
public:
    // Clearing the shared buffer first drops lines left by an earlier capture; the previous
    // handler is kept so the destructor can put it back.
    LogCapture() {
        lines().clear();
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    QStringList captured() const {
        QMutexLocker lock(&mutex());
        return lines();
    }

private:
    // Messages from any other category are dropped, not passed on to the previous handler, so they
    // are silent while a capture lives. The lock guards appends that may come from another thread.
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message) {
        if (QByteArray(context.category) == PELLORA_BUNDLE_ID ".network") {
            QMutexLocker lock(&mutex());
            lines().append(message);
        }
    }
    // Function-local statics, because a message handler is a plain function with no object to hold
    // the buffer or its lock.
    static QStringList& lines() {
        static QStringList all;
        return all;
    }
    static QMutex& mutex() {
        static QMutex lock;
        return lock;
    }
    QtMessageHandler m_previous;
};

using Reply = TestHttpServer::Reply;

} // namespace

class NetworkManagerTest : public QObject {
    Q_OBJECT

private slots:
    void sendClassifiesStatus_data();
    void sendClassifiesStatus();
    void refusedConnectionGivesNoResponseAndNoStatusEntry();
    void grantEndsOnceBeforeDecoding_data();
    void grantEndsOnceBeforeDecoding();
    void requestTokenHeaderWinsOverCommon_data();
    void requestTokenHeaderWinsOverCommon();
    void logsTwoEntriesWithoutSecrets_data();
    void logsTwoEntriesWithoutSecrets();
};

void NetworkManagerTest::sendClassifiesStatus_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QString>("errorText"); // the decoded error body; empty: none

    QTest::newRow("200 body") << 200 << QByteArray(R"({"ok": true})") << true << QString();
    // A 302 counts as success with its own body.
    QTest::newRow("302 not followed") << 302 << QByteArray("moved here") << true << QString();
    QTest::newRow("404 face not found") << 404 << QByteArray(R"({"text": "Face not found"})")
                                        << false << QStringLiteral("Face not found");
    // A non-JSON error body still fails with the status, but with no decoded error body.
    QTest::newRow("404 html") << 404 << QByteArray("<html><body>Not Found</body></html>") << false
                              << QString();
    QTest::newRow("500 empty") << 500 << QByteArray() << false << QString();
    // A text member that is not a string gives no decoded body either.
    QTest::newRow("400 text not a string")
        << 400 << QByteArray(R"({"text": 7})") << false << QString();
}

void NetworkManagerTest::sendClassifiesStatus() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, succeeds);
    QFETCH(QString, errorText);

    TestHttpServer server;
    // The redirect points at a path that answers differently: following it would show.
    server.setReply(QStringLiteral("/get_result"),
                    Reply{status, body, {{"Location", "/elsewhere"}}, 0});
    server.setReply(QStringLiteral("/elsewhere"), Reply{200, "followed", {}, 0});
    NetworkManager manager(server.baseURL());

    const auto result =
        QCoro::waitFor(manager.send(HTTPRequest(Endpoint::Kind::GetResult, HTTPMethod::Get)));

    if (succeeds) {
        QVERIFY(result.has_value());
        QCOMPARE(*result, body);
    } else {
        QVERIFY(!result.has_value());
        std::optional<APIErrorResponse> expectedBody;
        if (!errorText.isEmpty())
            expectedBody = APIErrorResponse{errorText};
        QCOMPARE(result.error(), NetworkError::badResponse(status, expectedBody));
    }
    // One request, to the first path only, shows the redirect was never followed.
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests().first().path, QStringLiteral("/get_result"));
}

void NetworkManagerTest::refusedConnectionGivesNoResponseAndNoStatusEntry() {
    QUrl refusing;
    {
        TestHttpServer server;
        refusing = server.baseURL();
    } // the port is free again and refuses
    // The manager targets the freed port, so sending gets no reply at all.
    NetworkManager manager(refusing);
    LogCapture log;

    const auto result =
        QCoro::waitFor(manager.send(HTTPRequest(Endpoint::Kind::SourceFaces, HTTPMethod::Get)));

    QVERIFY(!result.has_value());
    QCOMPARE(result.error().kind(), NetworkError::Kind::NoResponse);
    QVERIFY(!result.error().text().isEmpty());
    // Only the pre-send line is expected; with no response there is no status entry.
    QCOMPARE(log.captured(),
             QStringList{QStringLiteral("About to send the request to /get_source_faces")});
}

void NetworkManagerTest::grantEndsOnceBeforeDecoding_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("expireDuringExchange");
    QTest::addColumn<bool>("refuseGrant");
    QTest::addColumn<bool>("decodes");

    QTest::newRow("undecodable 200") << QByteArray("<html>") << false << false << false;
    QTest::newRow("missing member") << QByteArray(R"({"id": 42})") << false << false << false;
    QTest::newRow("decodes") << QByteArray(R"({"task_id": 42})") << false << false << true;
    QTest::newRow("expires mid-exchange")
        << QByteArray(R"({"task_id": 42})") << true << false << true;
    QTest::newRow("grant refused") << QByteArray(R"({"task_id": 42})") << false << true << true;
}

void NetworkManagerTest::grantEndsOnceBeforeDecoding() {
    QFETCH(QByteArray, body);
    QFETCH(bool, expireDuringExchange);
    QFETCH(bool, refuseGrant);
    QFETCH(bool, decodes);

    TestHttpServer server;
    server.setReply(QStringLiteral("/start_swap"), Reply{200, body, {}, 150});
    ExpiringGrants grants;
    grants.refuse = refuseGrant;
    if (expireDuringExchange)
        connect(&server, &TestHttpServer::requestReceived, this, [&grants] { grants.expireAll(); });
    NetworkManager manager(server.baseURL(), &grants);

    const auto result = QCoro::waitFor(
        manager.sendInBackground<TaskDTO>(HTTPRequest(Endpoint::Kind::Swap, HTTPMethod::Post)));

    // begin is called once per row, even when the grant is refused.
    QCOMPARE(grants.names, QStringList{QStringLiteral("UploadTask")});
    // Whoever ends the grant (the expiry handler or the exchange), it is ended once; a refused
    // grant is never ended.
    const QList<BackgroundTasks::Identifier> expectedEnds =
        refuseGrant ? QList<BackgroundTasks::Identifier>{}
                    : QList<BackgroundTasks::Identifier>{101};
    // 101 is the first identifier handed out, from next = 100 pre-incremented.
    QCOMPARE(grants.ends, expectedEnds);
    if (decodes) {
        QVERIFY(result.has_value());
        QCOMPARE(result->id, 42);
    } else {
        QVERIFY(!result.has_value());
        // Undecodable or incomplete 200 bodies still end the grant, checked above, and then fail
        // as DecodingError.
        QCOMPARE(result.error().kind(), NetworkError::Kind::DecodingError);
    }
}

void NetworkManagerTest::requestTokenHeaderWinsOverCommon_data() {
    QTest::addColumn<QString>("ownToken");
    QTest::addColumn<QByteArray>("sentToken");

    QTest::newRow("own header") << QStringLiteral("own-token") << QByteArray("own-token");
    QTest::newRow("common header") << QString() << QByteArray("common-token");
}

void NetworkManagerTest::requestTokenHeaderWinsOverCommon() {
    QFETCH(QString, ownToken);
    QFETCH(QByteArray, sentToken);

    TestHttpServer server;
    server.setReply(QStringLiteral("/check_status"), Reply{200, R"({"status": "Done"})", {}, 0});
    NetworkManager manager(server.baseURL());
    manager.setCommonHeaders({{QStringLiteral("token"), QStringLiteral("stale")}});
    // The second call replaces the first, so "stale" must never be sent.
    manager.setCommonHeaders({{QStringLiteral("token"), QStringLiteral("common-token")}});
    HTTPRequest request(Endpoint::Kind::CheckStatus, HTTPMethod::Get);
    if (!ownToken.isEmpty())
        request.headers.insert(QStringLiteral("token"), ownToken);

    QVERIFY(QCoro::waitFor(manager.send(request)).has_value());

    QCOMPARE(server.requests().size(), 1);
    QByteArrayList tokenLines;
    // Lowercasing lets a header line match whatever case the client writes the name in.
    for (const QByteArray& line : server.requests().first().headerLines) {
        if (line.toLower().startsWith("token:"))
            tokenLines.append(line);
    }
    // Exactly one token line: the request's own value when set, otherwise the common one, never
    // both.
    QCOMPARE(tokenLines, QByteArrayList{"token: " + sentToken});
}

void NetworkManagerTest::logsTwoEntriesWithoutSecrets_data() {
    QTest::addColumn<int>("endpoint");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("loggedData");

    // The endpoint column is an int and is cast back to Endpoint::Kind when the request is built.
    QTest::newRow("status reply") << int(Endpoint::Kind::CheckStatus) << "/check_status" << 200
                                  << QByteArray(R"({"status":"Running"})")
                                  << QStringLiteral(R"({"status":"Running"})");
    QTest::newRow("error reply") << int(Endpoint::Kind::SourceFaces) << "/get_source_faces" << 404
                                 << QByteArray(R"({"text":"Face not found"})")
                                 << QStringLiteral(R"({"text":"Face not found"})");
    QTest::newRow("sign-up reply carries the token")
        << int(Endpoint::Kind::GenerateToken) << "/sign_up_mobile" << 200
        << QByteArray(R"({"text":"tok-9f8e7d6c5b4a"})") << QStringLiteral("<redacted>");
    QTest::newRow("reply echoing the header token")
        << int(Endpoint::Kind::DeleteContent) << "/delete_content" << 200
        << QByteArray(R"({"text":"deleted for hdr-secret-77"})")
        << QStringLiteral(R"({"text":"deleted for <redacted>"})");
    QTest::newRow("not UTF-8") << int(Endpoint::Kind::GetResult) << "/get_result" << 200
                               << QByteArray("\x89PNG\r\n\x1a\n\xff\xfe", 10)
                               << QStringLiteral("Unable to convert data to string");
}

void NetworkManagerTest::logsTwoEntriesWithoutSecrets() {
    QFETCH(int, endpoint);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, loggedData);

    TestHttpServer server;
    server.setReply(path, Reply{status, body, {}, 0});
    NetworkManager manager(server.baseURL());
    // The common token is set in every row so the log check can prove its value never leaks.
    manager.setCommonHeaders({{QStringLiteral("token"), QStringLiteral("hdr-secret-77")}});
    LogCapture log;

    (void)QCoro::waitFor(
        manager.send(HTTPRequest(static_cast<Endpoint::Kind>(endpoint), HTTPMethod::Post)));

    // Two entries per send: the path before sending, then full URL, status and the possibly
    // redacted data.
    const QStringList expected{
        QStringLiteral("About to send the request to ") + path,
        QStringLiteral("%1%2 -> status: %3, data: %4")
            .arg(server.baseURL().toString(), path)
            .arg(status)
            .arg(loggedData),
    };
    QCOMPARE(log.captured(), expected);
    // Checks each line again for both secret values, beyond the exact match above.
    for (const QString& line : log.captured()) {
        QVERIFY(!line.contains(QStringLiteral("tok-9f8e7d6c5b4a")));
        QVERIFY(!line.contains(QStringLiteral("hdr-secret-77")));
    }
}

// No GUI is needed; the core event loop is enough for waitFor and the test server's sockets.
QTEST_GUILESS_MAIN(NetworkManagerTest)
#include "tst_networkmanager.moc"
