/*
 * Tests SwapAPI against a local TestHttpServer, checking both what it sends and how it maps
 * replies to values or AppErrors. Most tests build a Fixture, which holds the server, a temporary
 * root, and a NetworkManager, secure store, FSManager and SwapAPI wired to them in member order.
 * The asynchronous calls are driven to completion with QCoro::waitFor, and the server's recorded
 * requests are inspected afterwards. Two helpers read multipart bodies: boundaryOf takes the
 * boundary from the content type, and textFields rebuilds name and value pairs, rejecting any body
 * whose framing is not exact. Cases cover face ordering, the service-address filter, error
 * mapping, upload endpoints and size limit, swap fields, status polling, result saving and content
 * deletion.
 */
#include "service/KeychainStorageManager.h"
#include "service/NetworkManager.h"
#include "service/SwapAPI.h"
#include "storage/FSManager.h"
#include "support/TestHttpServer.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Reply = TestHttpServer::Reply;

// Returns an empty array when the content type is missing or is not multipart form data, which
// textFields treats as a failure.
QByteArray boundaryOf(const TestHttpServer::Request& request) {
    const QByteArray type = request.headers.value("content-type");
    const QByteArray prefix = "multipart/form-data; boundary=";
    return type.startsWith(prefix) ? type.mid(prefix.size()) : QByteArray();
}

// name -> value of a text-field body, checking its exact framing on the way.
std::optional<QMap<QString, QString>> textFields(const TestHttpServer::Request& request) {
    const QByteArray boundary = boundaryOf(request);
    // The body must end with the closing delimiter followed by CRLF, or no fields are returned.
    const QByteArray closing = "--" + boundary + "--\r\n";
    if (boundary.isEmpty() || !request.body.endsWith(closing))
        return std::nullopt;
    QMap<QString, QString> fields;
    // Splitting on LF alone leaves a CR at the end of each line, which the loop below requires and
    // strips.
    QList<QByteArray> parts = request.body.left(request.body.size() - closing.size()).split('\n');
    // After the last value's CRLF the split yields an empty final piece; anything else means stray
    // bytes before the closing delimiter.
    if (parts.takeLast() != "") // the fields end with CRLF
        return std::nullopt;
    // Each field is four lines: delimiter, disposition, empty, value.
    QByteArrayList lines;
    for (const QByteArray& line : parts) {
        if (!line.endsWith('\r'))
            return std::nullopt;
        lines.append(line.chopped(1));
    }
    // A body with an incomplete field, for example five lines, is rejected.
    if (lines.size() % 4 != 0)
        return std::nullopt;
    static const QRegularExpression disposition(
        QStringLiteral("^Content-Disposition: form-data; name=\"([^\"]+)\"$"));
    for (qsizetype index = 0; index < lines.size(); index += 4) {
        const auto match = disposition.match(QString::fromUtf8(lines[index + 1]));
        // The delimiter must be exactly two dashes and the boundary, the anchored pattern refuses
        // a disposition with a filename, and the separating line must be empty.
        if (lines[index] != "--" + boundary || !match.hasMatch() || !lines[index + 2].isEmpty())
            return std::nullopt;
        // A repeated name overwrites the earlier value in the map.
        fields.insert(match.captured(1), QString::fromUtf8(lines[index + 3]));
    }
    return fields;
}

// A test's own server, history store and operations.
struct Fixture {
    // Members are initialised in declaration order, so the server and root exist before the
    // managers built from them.
    TestHttpServer server;
    QTemporaryDir root;
    NetworkManager network{server.baseURL()};
    // A fixed store name, shared by every test that builds a Fixture.
    KeychainStorageManager keychain{QStringLiteral(PELLORA_BUNDLE_ID ".tests")};
    // History lives under Documents inside the temporary root and goes with the fixture.
    FSManager files{root.filePath(QStringLiteral("Documents"))};
    SwapAPI api{network, keychain, files};

    // Returns an empty URL if the file cannot be created.
    QUrl file(const QString& name, const QByteArray& data) {
        QFile out(root.filePath(name));
        if (!out.open(QIODevice::WriteOnly))
            return {};
        out.write(data);
        return QUrl::fromLocalFile(out.fileName());
    }
};

} // namespace

class SwapAPITest : public QObject {
    Q_OBJECT

private slots:
    void faceListKeepsAddressesInDescendingOrder();
    void onlyTheServiceOwnAddressesAreFaces_data();
    void onlyTheServiceOwnAddressesAreFaces();
    void failuresBecomeAppErrors_data();
    void failuresBecomeAppErrors();
    void uploadChoosesEndpointAndSendsExactBody_data();
    void uploadChoosesEndpointAndSendsExactBody();
    void uploadOverLimitSendsNothing();
    void swapSendsBaseNamesAndFlags();
    void swapWithoutBaseNameSendsNothing();
    void checkStatusSendsTaskId();
    void getResultSavesByTaskType_data();
    void getResultSavesByTaskType();
    void deleteContentNeedsTextMember_data();
    void deleteContentNeedsTextMember();
};

void SwapAPITest::faceListKeepsAddressesInDescendingOrder() {
    Fixture fixture;
    const QString faces = fixture.server.baseURL().toString() + QStringLiteral("/faces/");
    const QByteArray reply =
        R"({"data": [{"path": ")" + faces.toUtf8() + R"(7.png"}, {"path": ")" + faces.toUtf8() +
        R"(10.png"}, {"path": "not an address"}, {"path": ")" + faces.toUtf8() +
        R"(9.png"}, {"path": ")" + faces.toUtf8() + R"(12.png"}], "extra": 1})";
    // The reply mixes in an extra member and a path that is not an address; the expected list
    // leaves the latter out.
    fixture.server.setReply(QStringLiteral("/get_source_faces"), Reply{200, reply, {}, 0});

    const auto addresses = QCoro::waitFor(fixture.api.sourceFaces());

    QVERIFY(addresses.has_value());
    // The order 9, 7, 12, 10 is descending as strings, not as numbers.
    const QList<QUrl> expected{QUrl(faces + "9.png"), QUrl(faces + "7.png"), QUrl(faces + "12.png"),
                               QUrl(faces + "10.png")};
    QCOMPARE(*addresses, expected);
    // The face list is fetched with GET.
    QCOMPARE(fixture.server.requests().first().method, QByteArray("GET"));
}

void SwapAPITest::onlyTheServiceOwnAddressesAreFaces_data() {
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("accepted");

    // These rows accept only the same scheme, a host equal apart from letter case, the same
    // effective port and no user info; a written-out default port counts as the same.
    QTest::newRow("same origin") << "https://swap.example.com/api"
                                 << "https://swap.example.com/faces/1.png" << true;
    QTest::newRow("default port written out") << "https://swap.example.com"
                                              << "https://swap.example.com:443/f/1.png" << true;
    QTest::newRow("host in capitals") << "http://swap.example.com:8080"
                                      << "http://SWAP.example.com:8080/f/1.png" << true;
    QTest::newRow("plain http to an https service") << "https://swap.example.com"
                                                    << "http://swap.example.com/f/1.png" << false;
    QTest::newRow("another port") << "https://swap.example.com"
                                  << "https://swap.example.com:8443/f/1.png" << false;
    QTest::newRow("a subdomain") << "https://example.com"
                                 << "https://cdn.example.com/f/1.png" << false;
    // File URLs are refused whether or not they name the service's host.
    QTest::newRow("a local file") << "http://127.0.0.1:8080" << "file:///etc/passwd" << false;
    QTest::newRow("a file on the service's host") << "http://127.0.0.1:8080"
                                                  << "file://127.0.0.1/etc/passwd" << false;
    QTest::newRow("a user name") << "https://swap.example.com"
                                 << "https://me@swap.example.com/f/1.png" << false;
}

void SwapAPITest::onlyTheServiceOwnAddressesAreFaces() {
    QFETCH(QString, service);
    QFETCH(QString, address);
    QFETCH(bool, accepted);

    QCOMPARE(SwapAPI::isServiceAddress(QUrl(address), QUrl(service)), accepted);
}

void SwapAPITest::failuresBecomeAppErrors_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<AppError>("expected");

    // The exact 404 text maps to faceNotFound; in the next two rows a 404 becomes an unknown error
    // carrying a textual form of the bad response.
    QTest::newRow("face not found")
        << 404 << QByteArray(R"({"text": "Face not found"})") << AppError::faceNotFound();
    // Letter case matters: the lower-case text falls through to the unknown error.
    QTest::newRow("other letter case")
        << 404 << QByteArray(R"({"text": "face not found"})")
        << AppError::unknown(QStringLiteral("badResponse(code: 404, data: Optional(Pellora."
                                            "APIErrorResponse(text: \"face not found\")))"));
    // A non-JSON body shows as data: nil in the error text.
    QTest::newRow("html 404") << 404 << QByteArray("<html><h1>404</h1></html>")
                              << AppError::unknown(
                                     QStringLiteral("badResponse(code: 404, data: nil)"));
    QTest::newRow("refused") << 0 << QByteArray() << AppError::noResponse();
}

void SwapAPITest::failuresBecomeAppErrors() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(AppError, expected);

    Fixture fixture;
    fixture.server.setReply(QStringLiteral("/get_source_faces"), Reply{status, body, {}, 0});
    // Closing the server makes the connection fail, which maps to noResponse.
    if (status == 0)
        fixture.server.close();

    const auto faces = QCoro::waitFor(fixture.api.sourceFaces());
    QVERIFY(!faces.has_value());
    QCOMPARE(faces.error(), expected);
}

void SwapAPITest::uploadChoosesEndpointAndSendsExactBody_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("isTarget");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("partName");
    QTest::addColumn<QByteArray>("mimeType");

    QTest::newRow("target photo") << "photo.jpg" << true << "/upload_target_image"
                                  << QByteArray("image") << QByteArray("image/jpeg");
    QTest::newRow("target video") << "clip.mov" << true << "/upload_target_video"
                                  << QByteArray("video") << QByteArray("video/quicktime");
    // A .heic target goes to the video endpoint and part name while keeping its own image MIME
    // type.
    QTest::newRow("target heic goes as video") << "scan.heic" << true << "/upload_target_video"
                                               << QByteArray("video") << QByteArray("image/heic");
    // The extension is matched regardless of case, so .PNG gives image/png.
    QTest::newRow("source photo") << "me.PNG" << false << "/upload_source_image"
                                  << QByteArray("image") << QByteArray("image/png");
}

void SwapAPITest::uploadChoosesEndpointAndSendsExactBody() {
    QFETCH(QString, fileName);
    QFETCH(bool, isTarget);
    QFETCH(QString, path);
    QFETCH(QByteArray, partName);
    QFETCH(QByteArray, mimeType);

    Fixture fixture;
    // 28 bytes including NUL, CR LF, a fake delimiter and a high byte, so the exact body
    // comparison shows the content is sent untouched.
    const QByteArray content("\x00\x01 binary\r\n--not a boundary\xff", 28);
    const QUrl file = fixture.file(fileName, content);
    // An empty data list is a valid reply and gives an empty face list.
    fixture.server.setReply(path, Reply{200, R"({"data": []})", {}, 0});

    const auto faces = QCoro::waitFor(fixture.api.upload(file, isTarget));

    QVERIFY(faces.has_value());
    QVERIFY(faces->isEmpty());
    QCOMPARE(fixture.server.requests().size(), 1);
    const auto& request = fixture.server.requests().first();
    QCOMPARE(request.path, path);
    QCOMPARE(request.method, QByteArray("POST"));
    const QByteArray boundary = boundaryOf(request);
    // The boundary must be upper-case hex in 8-4-4-4-12 groups.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                .match(QString::fromLatin1(boundary))
                .hasMatch());
    // The whole body is compared byte for byte: one part with name, filename and type headers, the
    // content, then CRLF and the closing delimiter.
    const QByteArray expected =
        "--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"" + partName +
        "\"; filename=\"" + fileName.toUtf8() + "\"\r\n" + "Content-Type: " + mimeType +
        "\r\n\r\n" + content + "\r\n--" + boundary + "--\r\n";
    QCOMPARE(request.body, expected);
}

void SwapAPITest::uploadOverLimitSendsNothing() {
    Fixture fixture;
    QFile big(fixture.root.filePath(QStringLiteral("long.mp4")));
    QVERIFY(big.open(QIODevice::WriteOnly));
    // resize sets the file to 40 MiB without writing its bytes by hand.
    QVERIFY(big.resize(40 * 1024 * 1024));
    big.close();

    const auto faces =
        QCoro::waitFor(fixture.api.upload(QUrl::fromLocalFile(big.fileName()), true));

    QVERIFY(!faces.has_value());
    // The error carries the limit 30, and the check comes before any request is sent.
    QCOMPARE(faces.error(), AppError::sizeLimitExceeded(30));
    QVERIFY(fixture.server.requests().isEmpty());
}

void SwapAPITest::swapSendsBaseNamesAndFlags() {
    Fixture fixture;
    fixture.server.setReply(QStringLiteral("/start_swap"), Reply{200, R"({"task_id": 42})", {}, 0});
    const QString faces = fixture.server.baseURL().toString() + QStringLiteral("/faces/");

    const auto id =
        QCoro::waitFor(fixture.api.swap(QUrl(faces + "123.png"), QUrl(faces + "a.b.456.jpg"),
                                        QStringLiteral("ImageToVideo"), true, false));

    QVERIFY(id.has_value());
    QCOMPARE(*id, 42);
    QCOMPARE(fixture.server.requests().size(), 1);
    const auto fields = textFields(fixture.server.requests().first());
    QVERIFY(fields.has_value());
    const QMap<QString, QString> expected{
        {"source_num", "123"}, {"target_num", "a.b.456"}, {"type_swap", "ImageToVideo"},
        {"realistic", "true"}, {"enhancement", "false"},
    };
    QCOMPARE(*fields, expected);
}

void SwapAPITest::swapWithoutBaseNameSendsNothing() {
    Fixture fixture;
    // A URL ending in a slash has no file name, so the call fails before any request.
    const auto id = QCoro::waitFor(fixture.api.swap(QUrl(QStringLiteral("http://h/faces/")),
                                                    QUrl(QStringLiteral("http://h/1.png")),
                                                    QStringLiteral("ImageToImage"), false, false));
    QVERIFY(!id.has_value());
    QCOMPARE(id.error(),
             AppError::unknown(QStringLiteral("Failed to extract source or target file name")));
    QVERIFY(fixture.server.requests().isEmpty());
}

void SwapAPITest::checkStatusSendsTaskId() {
    Fixture fixture;
    fixture.server.setReply(QStringLiteral("/check_status"),
                            Reply{200, R"({"status": "Running 3/10"})", {}, 0});

    // The task id goes into the query string of a GET.
    const auto status = QCoro::waitFor(fixture.api.checkStatus(42));

    QCOMPARE(status.value_or(QString()), QStringLiteral("Running 3/10"));
    const auto& request = fixture.server.requests().first();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.target, QByteArray("/check_status?task_id=42"));
}

void SwapAPITest::getResultSavesByTaskType_data() {
    QTest::addColumn<QString>("taskType");
    QTest::addColumn<QString>("resultName");
    QTest::addColumn<QByteArray>("bytes");

    // The saved file's name follows the task type given to getResult.
    QTest::newRow("image") << "ImageToImage"
                           << "result_content.png"
                           << QByteArray::fromHex("89504e470d0a1a0a0000000d49484452") + "result";
    QTest::newRow("video") << "ImageToVideo"
                           << "result_content.mp4"
                           << QByteArray::fromHex("000000106674797069736f6d00000200"
                                                  "000000086d6f6f76");
}

void SwapAPITest::getResultSavesByTaskType() {
    QFETCH(QString, taskType);
    QFETCH(QString, resultName);
    QFETCH(QByteArray, bytes);

    Fixture fixture;
    fixture.server.setReply(QStringLiteral("/get_result"), Reply{200, bytes, {}, 0});
    // A history folder is made from a target file first, since the result is saved into it.
    const auto folder =
        QCoro::waitFor(fixture.files.createHistoryItem(fixture.file("t.jpg", "target")));
    QVERIFY(folder.has_value());

    QVERIFY(QCoro::waitFor(fixture.api.getResult(7, *folder, taskType)).has_value());

    QCOMPARE(fixture.server.requests().first().target, QByteArray("/get_result?task_id=7"));
    // historyItem returns a pair whose second URL is the saved result file.
    const auto item = fixture.files.historyItem(*folder);
    QVERIFY(item.has_value());
    QCOMPARE(item->second.fileName(), resultName);
    QFile saved(item->second.toLocalFile());
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), bytes);

    // A folder that has gone meanwhile is not brought back.
    fixture.files.deleteHistory();
    const auto late = QCoro::waitFor(fixture.api.getResult(7, *folder, taskType));
    QVERIFY(!late.has_value());
    // The missing folder is reported as a save error instead of being recreated.
    QVERIFY(late.error().text().startsWith(QStringLiteral("FS save error: ")));
}

void SwapAPITest::deleteContentNeedsTextMember_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("succeeds");

    // A reply with a text member counts as success; in the other two rows, other JSON and non-JSON
    // become decoding errors.
    QTest::newRow("text member") << QByteArray(R"({"text": "Deleted"})") << true;
    QTest::newRow("empty object") << QByteArray("{}") << false;
    QTest::newRow("not json") << QByteArray("OK") << false;
}

void SwapAPITest::deleteContentNeedsTextMember() {
    QFETCH(QByteArray, body);
    QFETCH(bool, succeeds);

    Fixture fixture;
    fixture.server.setReply(QStringLiteral("/delete_content"), Reply{200, body, {}, 0});

    const auto deleted = QCoro::waitFor(fixture.api.deleteContent());

    // Deletion is sent as a POST with no arguments.
    QCOMPARE(fixture.server.requests().first().method, QByteArray("POST"));
    QCOMPARE(deleted.has_value(), succeeds);
    if (!succeeds) {
        QCOMPARE(deleted.error().kind(), AppError::Kind::Unknown);
        QVERIFY(deleted.error().text().startsWith(QStringLiteral("decodingError(")));
    }
}

QTEST_GUILESS_MAIN(SwapAPITest)
#include "tst_swapapi.moc"
