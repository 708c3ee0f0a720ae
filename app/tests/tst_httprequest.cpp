/*
 * Tests how requests are addressed and built. endpointURL joins an endpoint kind to a base URL, or
 * takes a full address as it is given. makeURLRequest turns an HTTPRequest into a URLRequest that
 * holds a QNetworkRequest, the verb and an optional body. Query items go after any the address
 * already has, with delimiters percent-encoded, and the request's own headers win over common ones
 * even when the names differ only in case. setBody puts the form's multipart type and boundary in
 * place of Content-Type, and method names map both ways in upper case only.
 */
#include "service/FormData.h"
#include "service/HTTPRequest.h"

#include <QTest>

// Lets Endpoint::Kind be a column type in the data-driven tests below.
Q_DECLARE_METATYPE(Endpoint::Kind)

class HTTPRequestTest : public QObject {
    Q_OBJECT

    const QUrl base{QStringLiteral("http://127.0.0.1:8080/api")};

private slots:
    void endpointAddress_data() {
        QTest::addColumn<Endpoint::Kind>("endpoint");
        QTest::addColumn<QUrl>("baseURL");
        QTest::addColumn<QString>("expected");
        const QUrl plain("http://127.0.0.1:8080");
        const QUrl slash("https://swap.example/v1/");
        using K = Endpoint::Kind;
        QTest::newRow("generateToken")
            << K::GenerateToken << plain << "http://127.0.0.1:8080/sign_up_mobile";
        QTest::newRow("sourceFaces")
            << K::SourceFaces << plain << "http://127.0.0.1:8080/get_source_faces";
        QTest::newRow("uploadSource")
            << K::UploadSource << slash << "https://swap.example/v1/upload_source_image";
        QTest::newRow("uploadTargetImage")
            << K::UploadTargetImage << slash << "https://swap.example/v1/upload_target_image";
        QTest::newRow("uploadTargetVideo")
            << K::UploadTargetVideo << plain << "http://127.0.0.1:8080/upload_target_video";
        QTest::newRow("deleteContent")
            << K::DeleteContent << plain << "http://127.0.0.1:8080/delete_content";
        QTest::newRow("swap") << K::Swap << plain << "http://127.0.0.1:8080/start_swap";
        QTest::newRow("checkStatus")
            << K::CheckStatus << plain << "http://127.0.0.1:8080/check_status";
        QTest::newRow("getResult") << K::GetResult << plain << "http://127.0.0.1:8080/get_result";
    }
    void endpointAddress() {
        QFETCH(Endpoint::Kind, endpoint);
        QFETCH(QUrl, baseURL);
        QFETCH(QString, expected);
        // The comparison is on the exact text, so a doubled or lost slash between base and path
        // fails it.
        QCOMPARE(endpointURL(endpoint, baseURL).toString(), expected);
    }

    // A path endpoint carries a full address: urlPath returns it unchanged, and endpointURL
    // returns it, query included, whatever base is passed.
    void pathEndpointIgnoresTheBase() {
        const QString address = QStringLiteral("https://cdn.example/r/1.png?x=1");
        QCOMPARE(Endpoint::path(address).urlPath(), address);
        QCOMPARE(endpointURL(Endpoint::path(address), base).toString(), address);
    }

    void methodRawValues_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        // The four accepted methods round-trip: parsing the text and calling rawValue on the
        // result gives the same text back.
        for (const char* raw : {"GET", "POST", "PUT", "DELETE"})
            QTest::newRow(raw) << QString::fromLatin1(raw) << true;
        // Parsing is case-sensitive and knows no other verb, and an empty text gives no method.
        QTest::newRow("lower case") << "get" << false;
        QTest::newRow("PATCH") << "PATCH" << false;
        QTest::newRow("empty") << "" << false;
    }
    void methodRawValues() {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        const auto method = httpMethodFromRaw(text);
        QCOMPARE(method.has_value(), accepted);
        // rawValue is only checked when parsing gave a method.
        if (method)
            QCOMPARE(rawValue(*method), text);
    }

    void queryMerge_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QVariantMap>("query");
        QTest::addColumn<QString>("expected");
        // With no query items the address stays as given, including its existing %2B encoding.
        QTest::newRow("empty query keeps the address")
            << "https://cdn.example/r.png?sig=a%2Bb&t=1" << QVariantMap{}
            << "https://cdn.example/r.png?sig=a%2Bb&t=1";
        // task_id is the integer 42; it is expected as the text "42", placed after the existing
        // sig item.
        QTest::newRow("items go after existing ones")
            << "https://cdn.example/r.png?sig=abc" << QVariantMap{{"task_id", 42}}
            << "https://cdn.example/r.png?sig=abc&task_id=42";
        // The map is ordered by key, so "a" comes before "b", and the boolean true becomes "true".
        QTest::newRow("no existing query")
            << "https://cdn.example/r" << QVariantMap{{"a", "1"}, {"b", true}}
            << "https://cdn.example/r?a=1&b=true";
        // Every delimiter in the value is encoded (& to %26, = to %3D, space to %20, + to %2B, #
        // to %23), so the value can neither split into more items nor start a fragment.
        QTest::newRow("delimiters in values stay data")
            << "https://cdn.example/r" << QVariantMap{{"q", "a&b=c d+e#f"}}
            << "https://cdn.example/r?q=a%26b%3Dc%20d%2Be%23f";
    }
    void queryMerge() {
        QFETCH(QString, address);
        QFETCH(QVariantMap, query);
        QFETCH(QString, expected);
        // A GET on the path endpoint; the empty map passed to makeURLRequest below means there are
        // no common headers.
        HTTPRequest request(Endpoint::path(address), HTTPMethod::Get);
        request.query = query;
        const URLRequest built = makeURLRequest(request, base, {});
        // FullyEncoded keeps the percent-encoding in the compared text.
        QCOMPARE(built.request.url().toString(QUrl::FullyEncoded), expected);
    }

    void queryOnAFixedEndpoint() {
        HTTPRequest request(Endpoint::Kind::CheckStatus, HTTPMethod::Get);
        request.query = {{QStringLiteral("task_id"), qint64(7)}};
        // The fixed endpoint is joined to base, "/api" included, and only then is the query added.
        QCOMPARE(makeURLRequest(request, base, {}).request.url().toString(),
                 QStringLiteral("http://127.0.0.1:8080/api/check_status?task_id=7"));
    }

    // Three header cases: token is set both on the request and in common, so the request must win.
    // X-Client is only in common, so it must be kept. Accept and ACCEPT differ only in case.
    void headerPrecedence() {
        HTTPRequest request(Endpoint::Kind::SourceFaces, HTTPMethod::Get);
        request.headers = {{QStringLiteral("token"), QStringLiteral("own")},
                           {QStringLiteral("Accept"), QStringLiteral("application/json")}};
        const QMap<QString, QString> common{{QStringLiteral("token"), QStringLiteral("common")},
                                            {QStringLiteral("X-Client"), QStringLiteral("pellora")},
                                            {QStringLiteral("ACCEPT"), QStringLiteral("*/*")}};
        const QNetworkRequest built = makeURLRequest(request, base, common).request;
        QCOMPARE(built.rawHeader("token"), QByteArray("own"));
        QCOMPARE(built.rawHeader("X-Client"), QByteArray("pellora"));
        // Names differ only in case: still one field, the request's own.
        QCOMPARE(built.rawHeader("Accept"), QByteArray("application/json"));
        // Three headers in all: token, X-Client and a single Accept, so the common ACCEPT was not
        // added as a second field.
        QCOMPARE(built.rawHeaderList().size(), 3);
    }

    void methodTimeoutAndBody() {
        HTTPRequest withoutBody(Endpoint::Kind::GenerateToken, HTTPMethod::Post);
        const URLRequest plain = makeURLRequest(withoutBody, base, {});
        QCOMPARE(plain.verb, QByteArray("POST"));
        // A built request is expected to carry a 60000 ms transfer timeout, and no body when none
        // was set.
        QCOMPARE(plain.request.transferTimeout(), 60000);
        QVERIFY(!plain.body.has_value());

        FormData form;
        form.addFields({{QStringLiteral("task_id"), 1}});
        HTTPRequest withBody(Endpoint::Kind::DeleteContent, HTTPMethod::Delete);
        withBody.setBody(form);
        const URLRequest built = makeURLRequest(withBody, base, {});
        QCOMPARE(built.verb, QByteArray("DELETE"));
        // The body is form.data exactly as it is.
        QCOMPARE(built.body, std::optional<QByteArray>(form.data));
    }

    void setBodyReplacesContentTypeAndKeepsTheRest() {
        FormData form;
        form.addFields({{QStringLiteral("a"), 1}});
        HTTPRequest request(Endpoint::Kind::Swap, HTTPMethod::Post);
        request.headers = {{QStringLiteral("content-type"), QStringLiteral("text/plain")},
                           {QStringLiteral("token"), QStringLiteral("t")}};
        // setBody returns the request itself, so calls can be chained.
        HTTPRequest& same = request.setBody(form);
        QCOMPARE(&same, &request);
        // The lower-case content-type the request had is gone, and a single Content-Type key with
        // the form's boundary takes its place; token stays untouched.
        const QMap<QString, QString> expected{
            {QStringLiteral("Content-Type"),
             QStringLiteral("multipart/form-data; boundary=") + form.boundary},
            {QStringLiteral("token"), QStringLiteral("t")}};
        QCOMPARE(request.headers, expected);
        QCOMPARE(request.body, std::optional<QByteArray>(form.data));
    }
};

QTEST_GUILESS_MAIN(HTTPRequestTest)
#include "tst_httprequest.moc"
