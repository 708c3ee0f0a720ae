// Runs inside a private D-Bus session with an unlocked Secret Service (scripts/test.sh).
#include "service/KeychainStorageManager.h"
#include "service/NetworkManager.h"
#include "service/SwapAPI.h"
#include "storage/FSManager.h"
#include "support/TestHttpServer.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QMutex>
#include <QTest>
#include <QUuid>
#include <qt6keychain/keychain.h>

namespace {

// A service name of its own per test, so every test starts from an empty store.
QString freshServiceName() {
    // Id128 gives the UUID without braces or dashes; the result is a service name that no earlier
    // run or other test has used, so reads start empty.
    return QStringLiteral(PELLORA_BUNDLE_ID ".tests.") + QUuid::createUuid().toString(QUuid::Id128);
}

// A function-local static, so the list exists before the handler first runs and lasts for the
// whole program.
QStringList& capturedLog() {
    static QStringList lines;
    return lines;
}

// Keeps only messages of the network logging category and drops all others instead of printing
// them. The mutex is there because Qt may call a message handler from any thread.
void captureNetworkLog(QtMsgType, const QMessageLogContext& context, const QString& message) {
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    if (QByteArray(context.category) == PELLORA_BUNDLE_ID ".network")
        capturedLog().append(message);
}

// Reads the item with QtKeychain directly, bypassing KeychainStorageManager, to see what any other
// reader of the store would see.
QCoro::Task<QString> readDirectly(QString service, QString key) {
    QKeychain::ReadPasswordJob job(service);
    // The job lives in this coroutine's frame, so auto-delete is off; with the insecure fallback
    // off, the read goes to the secure store alone.
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(key);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
    co_return job.textData();
}

} // namespace

class KeychainStorageManagerTest : public QObject {
    Q_OBJECT

private slots:
    void storesReplacesAndReadsText();
    void sharedStoreIsTheBundleIdentifiersTokenItem();
    void firstSignUpStoresTokenAndLaterCallsAskNobody();
    void failedSignUpStoresNothing();
};

void KeychainStorageManagerTest::storesReplacesAndReadsText() {
    const KeychainStorageManager store(freshServiceName());

    // get returns an expected holding an optional: the outer one carries a store error, and the
    // inner one is empty when the key is absent. Here no error is expected, and no value either.
    const auto absent = QCoro::waitFor(store.get(QStringLiteral("token")));
    QVERIFY2(absent.has_value(), qPrintable(absent ? QString() : absent.error().text));
    QVERIFY(!absent->has_value());

    // The second value is non-ASCII, so the text must round-trip in full Unicode, and setting it
    // replaces the first value.
    for (const QString& value : {QStringLiteral("first"), QStringLiteral("zweite Lösung ✓")}) {
        QVERIFY(QCoro::waitFor(store.set(QStringLiteral("token"), value)).has_value());
        const auto read = QCoro::waitFor(store.get(QStringLiteral("token")));
        QVERIFY(read.has_value());
        QCOMPARE(read->value_or(QString()), value);
    }
    // Another service name sees nothing of it.
    const KeychainStorageManager other(freshServiceName());
    QVERIFY(!QCoro::waitFor(other.get(QStringLiteral("token")))->has_value());
}

void KeychainStorageManagerTest::sharedStoreIsTheBundleIdentifiersTokenItem() {
    // The item is plain text under (service name, key) for any reader of the secure store. The
    // shared store is not written here: other test programs share this keyring.
    const QString service = freshServiceName();
    const QString token = QUuid::createUuid().toString();
    QVERIFY(QCoro::waitFor(KeychainStorageManager(service).set(QStringLiteral("token"), token))
                .has_value());
    QCOMPARE(QCoro::waitFor(readDirectly(service, QStringLiteral("token"))), token);
    QCOMPARE(KeychainStorageManager::shared().serviceName(), QStringLiteral(PELLORA_BUNDLE_ID));
}

void KeychainStorageManagerTest::firstSignUpStoresTokenAndLaterCallsAskNobody() {
    // The fake server answers /sign_up_mobile with a token. SwapAPI gets the network, a keychain
    // under a fresh service name, and an FSManager with no root.
    TestHttpServer server;
    server.setReply(QStringLiteral("/sign_up_mobile"),
                    TestHttpServer::Reply{200, R"({"text": "tok-5e2d1c0b"})", {}, 0});
    NetworkManager network(server.baseURL());
    KeychainStorageManager keychain(freshServiceName());
    FSManager files(std::nullopt);
    SwapAPI api(network, keychain, files);
    capturedLog().clear();
    // Installed only around the two generateToken calls and put back right after them, so only
    // their network log is captured.
    const QtMessageHandler previous = qInstallMessageHandler(captureNetworkLog);

    const auto first = QCoro::waitFor(api.generateToken());
    const auto second = QCoro::waitFor(api.generateToken());
    qInstallMessageHandler(previous);

    QCOMPARE(first.value_or(QString()), QStringLiteral("tok-5e2d1c0b"));
    QCOMPARE(second.value_or(QString()), QStringLiteral("tok-5e2d1c0b"));
    // One request for two calls: the second token came from the keychain, where the first call had
    // stored it.
    QCOMPARE(server.requests().size(), 1);
    const auto& request = server.requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QVERIFY(request.body.isEmpty());
    // The sign-up is a POST with an empty body and no token header.
    QVERIFY(!request.headers.contains("token"));
    QCOMPARE(QCoro::waitFor(keychain.get(QStringLiteral("token")))->value_or(QString()),
             QStringLiteral("tok-5e2d1c0b"));

    // The one request produced two network log lines, and neither may contain the token text.
    QCOMPARE(capturedLog().size(), 2);
    for (const QString& line : capturedLog())
        QVERIFY2(!line.contains(QStringLiteral("tok-5e2d1c0b")), qPrintable(line));
}

void KeychainStorageManagerTest::failedSignUpStoresNothing() {
    TestHttpServer server;
    // A 500 status with no body.
    server.setReply(QStringLiteral("/sign_up_mobile"), TestHttpServer::Reply{500, {}, {}, 0});
    NetworkManager network(server.baseURL());
    KeychainStorageManager keychain(freshServiceName());
    FSManager files(std::nullopt);
    SwapAPI api(network, keychain, files);

    const auto token = QCoro::waitFor(api.generateToken());

    QVERIFY(!token.has_value());
    // The expected error text names the status code and the absent data.
    QCOMPARE(token.error(),
             AppError::authenticationFailed(QStringLiteral("badResponse(code: 500, data: nil)")));
    // Nothing is stored after a failed sign-up.
    QVERIFY(!QCoro::waitFor(keychain.get(QStringLiteral("token")))->has_value());
}

QTEST_GUILESS_MAIN(KeychainStorageManagerTest)
#include "tst_keychainstoragemanager.moc"
