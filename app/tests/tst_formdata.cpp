/*
 * Checks the bytes FormData writes for a multipart body. Each part is a boundary line, a
 * Content-Disposition header, for files a Content-Type header, a blank line and the value, and the
 * body ends with a closing boundary line. Fields are written in key order. A file goes under the
 * part name "image" or "video", chosen by its extension, which also gives its MIME type. A file
 * that is too large or of an unknown type leaves the body untouched, and the size is checked
 * before the type. It also checks the isImage and isVideo extension tests and the sizes of the
 * MIME tables.
 */
#include "service/FormData.h"
#include "service/MediaKind.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

class FormDataTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QUrl writeFile(const QString& name, const QByteArray& content) {
        QFile file(dir.filePath(name));
        // A short write counts as a failure too; qFatal stops the whole run, because every later
        // byte comparison would be meaningless with a partial fixture.
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(file.fileName()));
        return QUrl::fromLocalFile(file.fileName());
    }

    // A sparse file of the given size: no memory or disk needed for the large cases.
    QUrl sizedFile(const QString& name, qint64 size) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
            qFatal("cannot size %s", qPrintable(file.fileName()));
        return QUrl::fromLocalFile(file.fileName());
    }

private slots:
    // Two forms built one after the other must not share a boundary, and a new form has no body
    // bytes until something is added.
    void boundaryIsAFreshUpperCaseUuid() {
        const FormData first;
        const FormData second;
        static const QRegularExpression uuid(
            QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
        QVERIFY2(uuid.match(first.boundary).hasMatch(), qPrintable(first.boundary));
        QVERIFY(uuid.match(second.boundary).hasMatch());
        QVERIFY(first.boundary != second.boundary);
        QVERIFY(first.data.isEmpty());
    }

    void fieldsBodyIsByteExact() {
        FormData form;
        // Mixed value types: the int 42 is written as its decimal text, and "Zoë" is written as
        // its UTF-8 bytes.
        form.addFields(
            {{QStringLiteral("task_id"), 42}, {QStringLiteral("name"), QStringLiteral("Zoë")}});
        const QByteArray b = form.boundary.toUtf8();
        // QVariantMap iterates by key: "name" before "task_id".
        const QByteArray expected = "--" + b + "\r\n" +
                                    "Content-Disposition: form-data; name=\"name\"\r\n\r\n" +
                                    "Zo\xc3\xab\r\n" + "--" + b + "\r\n" +
                                    "Content-Disposition: form-data; name=\"task_id\"\r\n\r\n" +
                                    "42\r\n" + "--" + b + "--\r\n";
        // A whole-body comparison, so every CRLF, the "--" before each boundary and the trailing
        // "--" on the last line all matter.
        QCOMPARE(form.data, expected);
    }

    void emptyFieldsWriteOnlyTheClosingLine() {
        FormData form;
        // An empty map still adds the closing boundary line.
        form.addFields({});
        QCOMPARE(form.data, "--" + form.boundary.toUtf8() + "--\r\n");
    }

    void fileBodyIsByteExact() {
        // The explicit length keeps the bytes after the embedded zero, which a plain C-string
        // construction would drop; the file content must be copied into the body untouched.
        const QByteArray content("\x89PNG\r\n\x00\x01 binary", 16);
        const QUrl url = writeFile(QStringLiteral("face.png"), content);
        FormData form;
        QVERIFY(form.addFile(url, 1024).has_value());
        const QByteArray b = form.boundary.toUtf8();
        const QByteArray expected =
            "--" + b + "\r\n" +
            "Content-Disposition: form-data; name=\"image\"; filename=\"face.png\"\r\n" +
            "Content-Type: image/png\r\n\r\n" + content + "\r\n" + "--" + b + "--\r\n";
        QCOMPARE(form.data, expected);
    }

    // Extensions match in any case. The part name follows the image table only (jpg, jpeg, png),
    // so heic and gif go under "video" even though their MIME types are image types. An m4p file
    // is sent as video/mp4.
    void partNameAndType_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("partName");
        QTest::addColumn<QString>("mimeType");
        QTest::newRow("photo.JPG") << "photo.JPG"
                                   << "image"
                                   << "image/jpeg";
        QTest::newRow("clip.MOV") << "clip.MOV"
                                  << "video"
                                  << "video/quicktime";
        QTest::newRow("scan.heic") << "scan.heic"
                                   << "video"
                                   << "image/heic";
        QTest::newRow("anim.gif") << "anim.gif"
                                  << "video"
                                  << "image/gif";
        QTest::newRow("movie.m4p") << "movie.m4p"
                                   << "video"
                                   << "video/mp4";
        QTest::newRow("shot.jpeg") << "shot.jpeg"
                                   << "image"
                                   << "image/jpeg";
    }
    void partNameAndType() {
        QFETCH(QString, fileName);
        QFETCH(QString, partName);
        QFETCH(QString, mimeType);
        FormData form;
        // A one-byte file with a limit of 10, so only the headers around the "x" are under test.
        QVERIFY(form.addFile(writeFile(fileName, "x"), 10).has_value());
        QVERIFY2(form.data.contains("Content-Disposition: form-data; name=\"" + partName.toUtf8() +
                                    "\"; filename=\"" + fileName.toUtf8() + "\"\r\n"),
                 form.data.constData());
        QVERIFY(form.data.contains("Content-Type: " + mimeType.toUtf8() + "\r\n\r\nx\r\n"));
    }

    // The error text holds the extension with its case as written, or the limit in whole MiB.
    void failuresLeaveTheFormUnchanged_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("maxSize");
        QTest::addColumn<QString>("expected"); // textual form of the error
        QTest::newRow("doc.pdf") << "doc.pdf" << qint64(3) << qint64(10)
                                 << "notSupportedType(\"pdf\")";
        QTest::newRow("NOTE.TXT keeps its case")
            << "NOTE.TXT" << qint64(3) << qint64(10) << "notSupportedType(\"TXT\")";
        // The limit is reported as 31457280 / 1048576 = 30 MiB.
        QTest::newRow("one byte over 30 MiB")
            << "big.mp4" << qint64(31457281) << qint64(31457280) << "sizeLimitExceeded(30)";
        // 3145727 / 1048576 is about 2.99999, which truncates to 2.
        QTest::newRow("limit rounds down to whole MiB")
            << "big.png" << qint64(3145728) << qint64(3145727) << "sizeLimitExceeded(2)";
        // A 10-byte limit reports as 0 MiB. The pdf extension is never reported, so the size check
        // rejects the file first.
        QTest::newRow("size is checked before the type")
            << "big.pdf" << qint64(11) << qint64(10) << "sizeLimitExceeded(0)";
    }
    void failuresLeaveTheFormUnchanged() {
        QFETCH(QString, fileName);
        QFETCH(qint64, size);
        QFETCH(qint64, maxSize);
        QFETCH(QString, expected);
        FormData form;
        const QByteArray before = form.data;
        // A sparse file is used because only its size and name are read before the rejection.
        const auto result = form.addFile(sizedFile(fileName, size), maxSize);
        QVERIFY(!result.has_value());
        QCOMPARE(result.error().description(), expected);
        QCOMPARE(form.data, before);
    }

    // A size equal to the limit passes, so the limit is inclusive.
    void fileOfExactlyTheLimitIsAccepted() {
        FormData form;
        QVERIFY(
            form.addFile(sizedFile(QStringLiteral("limit.mp4"), 31457280), 31457280).has_value());
        // The body is the file plus the part headers, so it must be larger than the file alone.
        QVERIFY(form.data.size() > 31457280);
        QVERIFY(form.data.endsWith("\r\n--" + form.boundary.toUtf8() + "--\r\n"));
    }

    void unreadableFileIsUnknownWithItsAddress() {
        // The space in the name shows how the address is written in the error.
        const QUrl missing = QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone here.jpg")));
        FormData form;
        const auto result = form.addFile(missing, 10);
        QVERIFY(!result.has_value());
        QCOMPARE(result.error(),
                 AppError::unknown(QStringLiteral("Failed to obtain content data from ") +
                                   missing.toString(QUrl::FullyEncoded)));
        // With FullyEncoded the space appears as %20 in the message.
        QVERIFY(result.error().text().contains(QStringLiteral("gone%20here.jpg")));
        QVERIFY(form.data.isEmpty());
    }

    // The kind comes only from the extension of the last path segment, in any case, for local and
    // remote URLs alike. A dot in a parent folder does not count. heic and tiff fall under video.
    void mediaKind_data() {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<bool>("image");
        QTest::addColumn<bool>("video");
        QTest::newRow("jpg") << QUrl("file:///a/b.jpg") << true << false;
        QTest::newRow("upper-case PNG") << QUrl("file:///a/b.PNG") << true << false;
        QTest::newRow("remote jpeg") << QUrl("https://h/x/face.jpeg") << true << false;
        QTest::newRow("mov") << QUrl("file:///a/clip.MOV") << false << true;
        QTest::newRow("heic is other media") << QUrl("file:///a/scan.heic") << false << true;
        QTest::newRow("tiff") << QUrl("file:///a/scan.tiff") << false << true;
        QTest::newRow("pdf") << QUrl("file:///a/doc.pdf") << false << false;
        QTest::newRow("no dot at all") << QUrl("file:///tmp/mp4") << false << false;
        QTest::newRow("dot in folder only") << QUrl("file:///a.jpg/clip") << false << false;
    }
    void mediaKind() {
        QFETCH(QUrl, url);
        QFETCH(bool, image);
        QFETCH(bool, video);
        QCOMPARE(isImage(url), image);
        QCOMPARE(isVideo(url), video);
    }

    void mimeTables() {
        QCOMPARE(imageMimeTypes().size(), 3);
        // These counts pin the table sizes, so adding or removing an extension must update them.
        QCOMPARE(videoMimeTypes().size(), 11);
        QCOMPARE(videoMimeTypes().value("avi"), QStringLiteral("video/x-msvideo"));
        QCOMPARE(videoMimeTypes().value("m4v"), QStringLiteral("video/x-m4v"));
        QCOMPARE(videoMimeTypes().value("mpg"), QStringLiteral("video/mpeg"));
        QCOMPARE(videoMimeTypes().value("webm"), QStringLiteral("video/webm"));
    }
};

// No GUI is needed, so the test runs on a plain core application.
QTEST_GUILESS_MAIN(FormDataTest)
#include "tst_formdata.moc"
