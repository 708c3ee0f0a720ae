/*
 * Table-driven test of CommandLine::parse with /work as the working directory. Each row gives the
 * arguments and either part of the expected error message or the expected help, version, service
 * and file values. The rows cover both option spellings, relative and file: paths resolved against
 * /work, options Qt itself consumes, the -- separator, and each rejected case.
 */
#include "shell/CommandLine.h"

#include <QTest>

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void parses_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error"); // part of the message; empty: parsed
        QTest::addColumn<bool>("help");
        QTest::addColumn<bool>("version");
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("file");
        // An empty expected service or file means none was given; empty URLs give empty strings
        // from toString() and toLocalFile().
        const QString none;
        QTest::newRow("nothing") << QStringList() << none << false << false << none << none;
        QTest::newRow("help") << QStringList{"-h"} << none << true << false << none << none;
        QTest::newRow("version")
            << QStringList{"--version"} << none << false << true << none << none;
        QTest::newRow("service, two words")
            << QStringList{"--service", "https://swap.example:8443/v1"} << none << false << false
            << "https://swap.example:8443/v1" << none;
        QTest::newRow("service=")
            << QStringList{"--service=http://127.0.0.1:9"} << none << false << false
            << "http://127.0.0.1:9" << none;
        QTest::newRow("relative file")
            << QStringList{"pics/../me.jpg"} << none << false << false << none << "/work/me.jpg";
        QTest::newRow("file address")
            << QStringList{"file:///tmp/a%20b.mp4"} << none << false << false << none
            << "/tmp/a b.mp4";
        // -platform offscreen and -reverse are left to Qt: they cause no unknown-option error, and
        // "offscreen" is not taken as the file.
        QTest::newRow("Qt's options are Qt's")
            << QStringList{"-platform", "offscreen", "-reverse", "/a.png"} << none << false
            << false << none << "/a.png";
        // After --, an argument starting with a dash is a relative file resolved against /work.
        QTest::newRow("after --, a dash is a file")
            << QStringList{"--", "-odd.png"} << none << false << false << none << "/work/-odd.png";
        QTest::newRow("unknown option")
            << QStringList{"--frobnicate"} << "unknown option --frobnicate" << false << false
            << none << none;
        QTest::newRow("service without address")
            << QStringList{"--service"} << "needs an address" << false << false << none << none;
        // Only http and https services are accepted; a file: URL and an http URL with no host fail
        // with the same message.
        QTest::newRow("service of another scheme")
            << QStringList{"--service", "file:///etc/passwd"} << "http:// or https://" << false
            << false << none << none;
        QTest::newRow("service without host")
            << QStringList{"--service", "http://"} << "http:// or https://" << false << false
            << none << none;
        // A positional http address is refused instead of being opened as a file.
        QTest::newRow("remote file")
            << QStringList{"https://evil.example/x.jpg"} << "not a local file" << false << false
            << none << none;
        QTest::newRow("two files")
            << QStringList{"a.jpg", "b.jpg"} << "only one file" << false << false << none << none;
    }
    void parses() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        const auto line = CommandLine::parse(arguments, QStringLiteral("/work"));
        if (!error.isEmpty()) {
            QVERIFY(!line.has_value());
            // contains() lets a row name only a distinctive part of the message, and the full
            // message is printed when the check fails.
            QVERIFY2(line.error().contains(error), qPrintable(line.error()));
            return;
        }
        // The parse error is printed if a row that should parse does not.
        QVERIFY2(line.has_value(), qPrintable(line ? QString() : line.error()));
        QTEST(line->help, "help");
        QTEST(line->version, "version");
        // QTEST compares against the column of the current row with the given name.
        QTEST(line->service.toString(), "service");
        QTEST(line->file.toLocalFile(), "file");
    }
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
