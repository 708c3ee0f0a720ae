// The secure store with no session bus, hence no Secret Service, to reach.
#include "service/KeychainStorageManager.h"
#include "service/NetworkManager.h"
#include "service/SwapAPI.h"
#include "storage/FSManager.h"
#include "support/TestHttpServer.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <QTest>

class KeychainWithoutSecretServiceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void readsAndWritesFail();
    void signUpFailsWhenTheTokenCannotBeStored();

private:
    QTemporaryDir m_runtime;
};

void KeychainWithoutSecretServiceTest::initTestCase() {
    // Before anything connects: no bus address, no bus socket in the runtime folder, no display
    // to autolaunch one on.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DISPLAY");
    qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
}

void KeychainWithoutSecretServiceTest::readsAndWritesFail() {
    const KeychainStorageManager store;

    const auto read = QCoro::waitFor(store.get(QStringLiteral("token")));
    QVERIFY(!read.has_value());
    QCOMPARE(read.error().kind, KeychainStorageManager::Error::Kind::Read);
    QVERIFY(!read.error().text.isEmpty());

    const auto written = QCoro::waitFor(store.set(QStringLiteral("token"), QStringLiteral("t")));
    QVERIFY(!written.has_value());
    QCOMPARE(written.error().kind, KeychainStorageManager::Error::Kind::Write);
    QVERIFY(!written.error().text.isEmpty());
}

void KeychainWithoutSecretServiceTest::signUpFailsWhenTheTokenCannotBeStored() {
    TestHttpServer server;
    server.setReply(QStringLiteral("/sign_up_mobile"),
                    TestHttpServer::Reply{200, R"({"text": "issued"})", {}, 0});
    NetworkManager network(server.baseURL());
    KeychainStorageManager keychain;
    FSManager files(std::nullopt);
    SwapAPI api(network, keychain, files);

    const auto token = QCoro::waitFor(api.generateToken());

    // The failed read counted as no token, so the service was asked; the failed write fails it.
    QCOMPARE(server.requests().size(), 1);
    QVERIFY(!token.has_value());
    QCOMPARE(token.error().kind(), AppError::Kind::AuthenticationFailed);
    const auto write = QCoro::waitFor(keychain.set(QStringLiteral("token"), QStringLiteral("x")));
    QCOMPARE(token.error().text(), write.error().text);
}

QTEST_GUILESS_MAIN(KeychainWithoutSecretServiceTest)
#include "tst_keychainwithoutsecretservice.moc"
