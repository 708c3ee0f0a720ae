/*
 * Checks that Config::load turns a property-list file into three required addresses, an optional
 * analytics address and a key that is not read from the file, and that each failure comes back as
 * a specific message rather than a record. Each case writes its file through writeConfig into one
 * temporary directory, so cases overwrite the same Config.plist in turn. Later cases layer a user
 * file and a command-line address over the package file. The Config::shared cases check the
 * process-wide record, which is loaded once from the Bundle directory and stops the process when
 * the package is broken. When CONFIG_TEST_CHILD is set, main runs as that child process instead of
 * the suite.
 */
#include "platform/Bundle.h"
#include "shell/Config.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <plist/plist++.h>

namespace {

// Wraps a body in the XML property-list header and root element, so each case spells out only the
// dict or array under test; the body is concatenated as is, with no escaping.
QByteArray plist(const QByteArray& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n" +
           body + "\n</plist>\n";
}

// The three entries load requires, each a valid absolute address; cases append extra entries after
// them inside the same dict.
const QByteArray threeURLs = "<key>API_BASE_URL</key><string>https://api.example/v2</string>"
                             "<key>TERMS_URL</key><string>https://example.com/terms</string>"
                             "<key>PRIVACY_URL</key><string>https://example.com/privacy</string>";

} // namespace

// The temporary directory lives as long as the test object, so every case writes into the same
// directory and later cases overwrite earlier files.
class ConfigTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // Writes content to Config.plist in the shared directory, truncating whatever the previous
    // case left, and returns the path for load. A failed open or write ends the whole run through
    // qFatal, so no case goes on to load a stale or partial file.
    QString writeConfig(const QByteArray& content) {
        const QString path = dir.filePath(QStringLiteral("Config.plist"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) < 0)
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    void readsTheThreeAddressesAndTheCompiledKey() {
        // The dict has no entry for the analytics key, so the 32-hex-digit value checked below
        // cannot come from this file.
        const auto config = Config::load(writeConfig(plist("<dict>" + threeURLs + "</dict>")));
        // error() is only read when no record came back, so the failure message shows load's own
        // text.
        QVERIFY2(config.has_value(), qPrintable(config ? QString() : config.error()));
        QCOMPARE(config->API_BASE_URL, QUrl("https://api.example/v2"));
        QCOMPARE(config->TERMS_URL, QUrl("https://example.com/terms"));
        QCOMPARE(config->PRIVACY_URL, QUrl("https://example.com/privacy"));
        // Both the length and the lowercase-hex pattern must hold, so a key of the wrong length or
        // with uppercase digits fails.
        QCOMPARE(config->ANALYTICS_API_KEY.size(), 32);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$"))
                    .match(config->ANALYTICS_API_KEY)
                    .hasMatch());
        // With no ANALYTICS_URL entry the optional stays empty rather than holding an empty
        // address.
        QCOMPARE(config->ANALYTICS_URL, std::nullopt);
    }

    // Three rows: the entry missing, the entry present with empty text, and the entry holding an
    // address; an empty expected string stands for no address.
    void analyticsAddressIsOptional_data() {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("expected"); // empty: none
        QTest::newRow("absent") << QByteArray() << QString();
        // Empty text is treated like a missing entry, not as an invalid address; the load still
        // succeeds.
        QTest::newRow("empty") << QByteArray("<key>ANALYTICS_URL</key><string></string>")
                               << QString();
        QTest::newRow("present")
            << QByteArray("<key>ANALYTICS_URL</key><string>http://127.0.0.1:9/events</string>")
            << "http://127.0.0.1:9/events";
    }
    void analyticsAddressIsOptional() {
        QFETCH(QByteArray, entry);
        QFETCH(QString, expected);
        const auto config =
            Config::load(writeConfig(plist("<dict>" + threeURLs + entry + "</dict>")));
        QVERIFY2(config.has_value(), qPrintable(config ? QString() : config.error()));
        // value_or(QUrl()) maps an empty optional to an empty QUrl, which equals QUrl(QString())
        // in the first two rows.
        QCOMPARE(config->ANALYTICS_URL.value_or(QUrl()), QUrl(expected));
    }

    // Builds the same three entries with libplist and serialises them to the binary format, so
    // load must accept binary input as well as XML.
    void binaryPropertyListIsRead() {
        PList::Dictionary dictionary;
        dictionary.Set("API_BASE_URL", PList::String("https://api.example/v2"));
        dictionary.Set("TERMS_URL", PList::String("https://example.com/terms"));
        dictionary.Set("PRIVACY_URL", PList::String("https://example.com/privacy"));
        const std::vector<char> binary = dictionary.ToBin();
        const auto config =
            Config::load(writeConfig(QByteArray(binary.data(), qsizetype(binary.size()))));
        QVERIFY2(config.has_value(), qPrintable(config ? QString() : config.error()));
        QCOMPARE(config->TERMS_URL, QUrl("https://example.com/terms"));
    }

    // Each row pairs a file with the exact message load must return; together the rows also fix
    // the order in which problems are checked.
    void fatalMessages_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        // A well-formed list whose root is not a dict gets the same deserialisation message as
        // unreadable text.
        QTest::newRow("top level is an array")
            << plist("<array><string>API_BASE_URL</string></array>")
            << "Failed to deserialize Config.plist";
        QTest::newRow("not a property list")
            << QByteArray("API_BASE_URL = http://x") << "Failed to deserialize Config.plist";
        // An empty file gives the deserialisation message, not the not-found one, because the file
        // exists.
        QTest::newRow("empty file") << QByteArray() << "Failed to deserialize Config.plist";
        QTest::newRow("no API_BASE_URL")
            << plist("<dict><key>TERMS_URL</key><string>https://e/t</string></dict>")
            << "API_BASE_URL key was not found in Config.plist";
        QTest::newRow("no TERMS_URL")
            << plist("<dict><key>API_BASE_URL</key><string>https://e</string>"
                     "<key>PRIVACY_URL</key><string>https://e/p</string></dict>")
            << "TERMS_URL key was not found in Config.plist";
        // A key whose value is not a string is reported as not found.
        QTest::newRow("TERMS_URL is not text")
            << plist("<dict><key>API_BASE_URL</key><string>https://e</string>"
                     "<key>TERMS_URL</key><integer>3</integer>"
                     "<key>PRIVACY_URL</key><string>https://e/p</string></dict>")
            << "TERMS_URL key was not found in Config.plist";
        // Both earlier keys are present, so PRIVACY_URL is the only one left to report.
        QTest::newRow("no PRIVACY_URL, checked after the others")
            << plist("<dict><key>API_BASE_URL</key><string>https://e</string>"
                     "<key>TERMS_URL</key><string>https://e/t</string></dict>")
            << "PRIVACY_URL key was not found in Config.plist";
        // API_BASE_URL cannot be parsed and TERMS_URL is missing, yet the missing key is what gets
        // reported: all three keys are looked up before any value is parsed as an address.
        QTest::newRow("keys are checked before addresses")
            << plist("<dict><key>API_BASE_URL</key><string>not a url</string>"
                     "<key>PRIVACY_URL</key><string>https://e/p</string></dict>")
            << "TERMS_URL key was not found in Config.plist";
    }
    void fatalMessages() {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        const auto config = Config::load(writeConfig(content));
        QVERIFY(!config.has_value());
        QCOMPARE(config.error(), message);
    }

    // A path that was never written gets its own message, distinct from a file that exists but
    // cannot be read.
    void missingFile() {
        const auto config = Config::load(dir.filePath(QStringLiteral("nothing.plist")));
        QVERIFY(!config.has_value());
        QCOMPARE(config.error(), QStringLiteral("Config.plist file was not found"));
    }

    // Values that fail as API_BASE_URL: text with spaces, empty text and a relative path. Only the
    // failure is checked, not its message.
    void unparsableAddressIsFatal_data() {
        QTest::addColumn<QByteArray>("apiBase");
        QTest::newRow("spaces") << QByteArray("not a url");
        // Unlike an empty ANALYTICS_URL, an empty API_BASE_URL fails the load.
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("relative") << QByteArray("api/v1");
    }
    void unparsableAddressIsFatal() {
        QFETCH(QByteArray, apiBase);
        const auto config = Config::load(
            writeConfig(plist("<dict><key>API_BASE_URL</key><string>" + apiBase +
                              "</string><key>TERMS_URL</key><string>https://e/t</string>"
                              "<key>PRIVACY_URL</key><string>https://e/p</string></dict>")));
        QVERIFY(!config.has_value());
    }

    // The user's own file and the command line take the place of the package's values, key by
    // key; a broken own file is as fatal as a broken package, and names the file.
    void userAndCommandLineOverrides_data() {
        QTest::addColumn<QByteArray>("own"); // empty: no file of the user's
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("api");   // expected API_BASE_URL; empty: an error
        QTest::addColumn<QString>("terms"); // expected TERMS_URL, or the error
        // With no own file and no command-line address, the package values pass through unchanged.
        QTest::newRow("none") << QByteArray() << QString() << "https://api.example/v2"
                              << "https://example.com/terms";
        // The own file sets only API_BASE_URL, and TERMS_URL still comes from the package, so
        // overrides replace values key by key.
        QTest::newRow("own service only")
            << plist("<dict><key>API_BASE_URL</key><string>http://10.1.2.3:9000</string></dict>")
            << QString() << "http://10.1.2.3:9000" << "https://example.com/terms";
        // The command-line address wins over the own file's API_BASE_URL, while the own file's
        // TERMS_URL still replaces the package's.
        QTest::newRow("own terms, command-line service")
            << plist("<dict><key>API_BASE_URL</key><string>http://own</string>"
                     "<key>TERMS_URL</key><string>https://own/terms</string></dict>")
            << "https://cli.example:8443" << "https://cli.example:8443" << "https://own/terms";
        // In error rows the terms column holds a fragment of the message, which is matched with
        // contains.
        QTest::newRow("own file broken")
            << QByteArray("junk") << QString() << QString() << "Failed to deserialize";
        // The own file need not hold every key, but any address it does hold must parse.
        QTest::newRow("own address invalid")
            << plist("<dict><key>PRIVACY_URL</key><string>not a url</string></dict>") << QString()
            << QString() << "Invalid URL for PRIVACY_URL";
    }
    void userAndCommandLineOverrides() {
        QFETCH(QByteArray, own);
        QFETCH(QString, service);
        QFETCH(QString, api);
        QFETCH(QString, terms);
        // The package file is rewritten for every row.
        const QString package = writeConfig(plist("<dict>" + threeURLs + "</dict>"));
        const QString ownPath = dir.filePath(QStringLiteral("own.plist"));
        // Removes the previous row's own file, so a row with empty own content really has no such
        // file.
        QFile::remove(ownPath);
        if (!own.isEmpty()) {
            QFile file(ownPath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(own);
        }
        // An empty service string gives an empty QUrl; the none and own-only rows show that it
        // does not override anything.
        const auto config = Config::load(package, ownPath, QUrl(service));
        // An empty expected API_BASE_URL marks an error row, in which terms holds the message
        // fragment.
        if (api.isEmpty()) {
            QVERIFY(!config.has_value());
            QVERIFY2(config.error().contains(terms), qPrintable(config.error()));
            return;
        }
        QVERIFY2(config.has_value(), qPrintable(config ? QString() : config.error()));
        QCOMPARE(config->API_BASE_URL, QUrl(api));
        QCOMPARE(config->TERMS_URL, QUrl(terms));
        // No successful row's own file sets PRIVACY_URL, so it must still come from the package.
        QCOMPARE(config->PRIVACY_URL, QUrl("https://example.com/privacy"));
    }

    // The process really stops, with the message, the first time the record is read.
    void sharedStopsTheProcess_data() {
        QTest::addColumn<QByteArray>("content"); // empty: no Config.plist in the package
        QTest::addColumn<QString>("message");
        // With no file written the fresh bundle directory is empty, so the not-found message is
        // expected.
        QTest::newRow("no file") << QByteArray() << "Config.plist file was not found";
        QTest::newRow("no TERMS_URL")
            << plist("<dict><key>API_BASE_URL</key><string>https://e</string>"
                     "<key>PRIVACY_URL</key><string>https://e/p</string></dict>")
            << "TERMS_URL key was not found in Config.plist";
        QTest::newRow("array") << plist("<array/>") << "Failed to deserialize Config.plist";
    }
    void sharedStopsTheProcess() {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        // Each row gets its own bundle directory, separate from the shared dir field.
        QTemporaryDir bundle;
        if (!content.isEmpty()) {
            QFile file(bundle.filePath(QStringLiteral("Config.plist")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The child inherits the parent's environment plus this directory variable and the flag
        // that sends main into its child branch.
        environment.insert(QStringLiteral("PELLORA_BUNDLE_DIR"), bundle.path());
        environment.insert(QStringLiteral("CONFIG_TEST_CHILD"), QStringLiteral("1"));
        // The sanitizers' abort report is noise here; the message is what counts.
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        child.setProcessEnvironment(environment);
        // Runs this same test executable with no arguments; the environment flag, not a
        // command-line option, selects the child role.
        child.start(QCoreApplication::applicationFilePath(), {});
        // Fails if the child has not exited within 30 seconds.
        QVERIFY(child.waitForFinished(30000));
        const QString output = QString::fromUtf8(child.readAllStandardError());
        // Either a crash, such as an abort, or a nonzero exit code counts as stopping; a clean
        // exit with code zero fails the case.
        QVERIFY2(child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0,
                 qPrintable(output));
        QVERIFY2(output.contains(message), qPrintable(output));
        // The child prints this only after Config::shared returns, so its absence shows the
        // process stopped during the first read.
        QVERIFY(!output.contains(QStringLiteral("config was read")));
    }

    // Config::shared keeps its first load: after the package file is deleted, later calls return
    // the same object with the same values instead of reloading or failing.
    void sharedReadsThePackageOnce() {
        QTemporaryDir bundle;
        QFile file(bundle.filePath(QStringLiteral("Config.plist")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(plist("<dict>" + threeURLs + "</dict>"));
        file.close();
        // No other case calls Config::shared in the test process, so the first call below is the
        // one that loads from this directory.
        Bundle::setDirectory(bundle.path());
        const Config& first = Config::shared();
        QCOMPARE(first.API_BASE_URL, QUrl("https://api.example/v2"));
        QVERIFY(file.remove());
        // The second call returns the same object, not a fresh load.
        QCOMPARE(&Config::shared(), &first);
        QCOMPARE(Config::shared().PRIVACY_URL, QUrl("https://example.com/privacy"));
        // Resets the directory to an empty path once the case is done.
        Bundle::setDirectory({});
    }
};

// Serves two roles: the normal test runner, or, when CONFIG_TEST_CHILD is set, a child that reads
// Config::shared once and prints the address.
int main(int argc, char* argv[]) {
    // The application object comes first so that applicationFilePath and QTest work in either
    // role.
    QCoreApplication application(argc, argv);
    if (qEnvironmentVariableIsSet("CONFIG_TEST_CHILD")) {
        const Config& config = Config::shared();
        // Reached only if shared() returned; sharedStopsTheProcess checks that this text never
        // appears.
        qInfo("config was read: %s", qPrintable(config.API_BASE_URL.toString()));
        return 0;
    }
    ConfigTest test;
    // argc and argv are passed on to QTest, so test selection options on the command line still
    // apply.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_config.moc"
