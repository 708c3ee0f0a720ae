/*
 * Checks the error types' textual forms, the mapping from transport errors to application errors,
 * the localised messages with their table, and the dialog queue. description() renders each case
 * in a fixed call-like syntax, escaping quotes, backslashes and newlines in text payloads.
 * fromNetworkError maps a 404 whose body text is exactly "Face not found" to faceNotFound, a
 * noResponse to noResponse, and, in the rows shown, anything else to unknown carrying the
 * transport description. message() builds user text from the translation table that initTestCase
 * installs, which must happen before any qtTrId lookup. The dialog cases share
 * DialogManager::shared, and each one leaves the queue empty.
 */
#include "errors/AppError.h"
#include "errors/DialogManager.h"
#include "service/NetworkError.h"
#include "shell/Localisation.h"

#include <QSignalSpy>
#include <QTest>

// Registers NetworkError as a metatype so it can serve as a QTest data column and be read back
// through QFETCH.
Q_DECLARE_METATYPE(NetworkError)

class ErrorsTest : public QObject {
    Q_OBJECT

private slots:
    // Installs the translation table before any case runs, because every qtTrId below reads from
    // it; a failed install in initTestCase skips the whole suite.
    void initTestCase() { QVERIFY(installLocalisation(*QCoreApplication::instance())); }

    void textualForms_data() {
        QTest::addColumn<AppError>("error");
        QTest::addColumn<QString>("expected");
        // A case without a payload prints as its bare name, with no parentheses.
        QTest::newRow("no payload") << AppError::faceNotFound() << "faceNotFound";
        QTest::newRow("noResponse") << AppError::noResponse() << "noResponse";
        QTest::newRow("taskNotFound") << AppError::taskNotFound() << "taskNotFound";
        QTest::newRow("swapTaskFailed") << AppError::swapTaskFailed() << "swapTaskFailed";
        // Integer payloads print without quotes.
        QTest::newRow("integer") << AppError::sizeLimitExceeded(30) << "sizeLimitExceeded(30)";
        QTest::newRow("text") << AppError::unknown(QStringLiteral("Failed to create folder"))
                              << "unknown(\"Failed to create folder\")";
        // An empty text payload still prints its pair of quotes.
        QTest::newRow("empty text") << AppError::custom({}) << "custom(\"\")";
        // Inside the payload a quote becomes backslash-quote and a backslash is doubled; the C++
        // literal doubles each backslash once more.
        QTest::newRow("quotes and backslashes are escaped")
            << AppError::fsError(QStringLiteral("a \"b\" c\\d"))
            << "fsError(\"a \\\"b\\\" c\\\\d\")";
        // A newline is written as backslash-n, so the form stays on one line.
        QTest::newRow("newline") << AppError::notSupportedType(QStringLiteral("x\ny"))
                                 << "notSupportedType(\"x\\ny\")";
        // A transport description used as text is escaped again, so its inner quotes gain a
        // backslash.
        QTest::newRow("nested transport error")
            << AppError::unknown(
                   NetworkError::badResponse(404, APIErrorResponse{"Face not found"}).description())
            << "unknown(\"badResponse(code: 404, data: Optional(Pellora.APIErrorResponse(text: "
               "\\\"Face not found\\\")))\")";
        // Nesting one authenticationFailed form inside another escapes the inner quotes, adding
        // one level of escaping per nesting.
        QTest::newRow("authentication wraps a textual form")
            << AppError::authenticationFailed(
                   AppError::authenticationFailed(QStringLiteral("offline")).description())
            << "authenticationFailed(\"authenticationFailed(\\\"offline\\\")\")";
    }
    void textualForms() {
        QFETCH(AppError, error);
        QFETCH(QString, expected);
        QCOMPARE(error.description(), expected);
    }

    void transportTextualForms_data() {
        QTest::addColumn<NetworkError>("error");
        QTest::addColumn<QString>("expected");
        // A missing body prints as nil, and a present one as Optional wrapping the body type's
        // form.
        QTest::newRow("no body") << NetworkError::badResponse(500, std::nullopt)
                                 << "badResponse(code: 500, data: nil)";
        QTest::newRow("with body")
            << NetworkError::badResponse(404, APIErrorResponse{QStringLiteral("Face not found")})
            << "badResponse(code: 404, data: Optional(Pellora.APIErrorResponse(text: \"Face not "
               "found\")))";
        QTest::newRow("noResponse")
            << NetworkError::noResponse(QStringLiteral("invalid response object"))
            << "noResponse(\"invalid response object\")";
        // decodingError escapes quotes in its text the same way as the application error forms.
        QTest::newRow("decodingError") << NetworkError::decodingError(QStringLiteral("key \"id\""))
                                       << "decodingError(\"key \\\"id\\\"\")";
        QTest::newRow("unknownError") << NetworkError::unknownError() << "unknownError";
    }
    void transportTextualForms() {
        QFETCH(NetworkError, error);
        QFETCH(QString, expected);
        QCOMPARE(error.description(), expected);
    }

    // Each transport error must map to the application error beside it, compared with QCOMPARE.
    void fromNetworkError_data() {
        QTest::addColumn<NetworkError>("error");
        QTest::addColumn<AppError>("expected");
        // noResponse drops its text: a timeout maps to the payload-free noResponse.
        QTest::newRow("noResponse")
            << NetworkError::noResponse(QStringLiteral("timed out")) << AppError::noResponse();
        QTest::newRow("face not found")
            << NetworkError::badResponse(404, APIErrorResponse{QStringLiteral("Face not found")})
            << AppError::faceNotFound();
        // The body match is case-sensitive, so a lowercase variant falls through to unknown with
        // the full description.
        QTest::newRow("other letter case")
            << NetworkError::badResponse(404, APIErrorResponse{QStringLiteral("face not found")})
            << AppError::unknown(QStringLiteral("badResponse(code: 404, data: Optional("
                                                "Pellora.APIErrorResponse(text: \"face not "
                                                "found\")))"));
        QTest::newRow("other text")
            << NetworkError::badResponse(400, APIErrorResponse{QStringLiteral("Bad file")})
            << AppError::unknown(QStringLiteral(
                   "badResponse(code: 400, data: Optional(Pellora.APIErrorResponse(text: \"Bad "
                   "file\")))"));
        // A 500 with no body becomes unknown, carrying the description with data: nil.
        QTest::newRow("no body") << NetworkError::badResponse(500, std::nullopt)
                                 << AppError::unknown(
                                        QStringLiteral("badResponse(code: 500, data: nil)"));
        QTest::newRow("decoding") << NetworkError::decodingError(QStringLiteral("bad"))
                                  << AppError::unknown(QStringLiteral("decodingError(\"bad\")"));
        QTest::newRow("unknownError")
            << NetworkError::unknownError() << AppError::unknown(QStringLiteral("unknownError"));
    }
    void fromNetworkError() {
        QFETCH(NetworkError, error);
        QFETCH(AppError, expected);
        QCOMPARE(AppError::fromNetworkError(error), expected);
    }

    // Expected texts come from the same table through qtTrId, so the rows hold for whatever
    // translation is installed.
    void messages_data() {
        QTest::addColumn<AppError>("error");
        QTest::addColumn<QString>("expected");
        // The generic text shared by the rows from unknown onwards.
        const QString generic = qtTrId("error");
        // Format entries take the payload as %1; the integer 15 is passed as the text "15".
        QTest::newRow("notSupportedType") << AppError::notSupportedType(QStringLiteral("pdf"))
                                          << qtTrId("fileTypeError").arg(QStringLiteral("pdf"));
        QTest::newRow("sizeLimitExceeded")
            << AppError::sizeLimitExceeded(15) << qtTrId("sizeError").arg(QStringLiteral("15"));
        QTest::newRow("faceNotFound") << AppError::faceNotFound() << qtTrId("faceNotFound");
        QTest::newRow("noResponse") << AppError::noResponse() << qtTrId("failedProcess");
        // unknown shows the generic text, not its diagnostic payload; messages() also checks that
        // the word secret never reaches the text.
        QTest::newRow("unknown hides its payload")
            << AppError::unknown(QStringLiteral("secret diagnostic")) << generic;
        QTest::newRow("authenticationFailed")
            << AppError::authenticationFailed(QStringLiteral("x")) << generic;
        QTest::newRow("fsError") << AppError::fsError(QStringLiteral("x")) << generic;
        QTest::newRow("custom") << AppError::custom(QStringLiteral("x")) << generic;
        QTest::newRow("taskNotFound") << AppError::taskNotFound() << generic;
        QTest::newRow("swapTaskFailed") << AppError::swapTaskFailed() << generic;
    }
    void messages() {
        QFETCH(AppError, error);
        QFETCH(QString, expected);
        QCOMPARE(error.message(), expected);
        QVERIFY(!error.message().contains(QStringLiteral("secret")));
    }

    // Checks that the argument reaches the text in any language, and that faceNotFound is
    // translated rather than shown as its key.
    void formatsCarryTheirArgument() {
        QVERIFY(AppError::sizeLimitExceeded(15).message().contains(QStringLiteral("15")));
        QVERIFY(AppError::notSupportedType(QStringLiteral("TXT")).message().contains("TXT"));
        QVERIFY(AppError::faceNotFound().message() != QStringLiteral("faceNotFound"));
    }

    // Every key the screens and models look up has a text; formats take exactly one argument.
    void localisationTable_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("isFormat");
        // Plain entries must contain no %1 placeholder.
        for (const char* key : {"errorTitle",
                                "success",
                                "pleaseConfirm",
                                "ok",
                                "yes",
                                "no",
                                "error",
                                "faceNotFound",
                                "failedProcess",
                                "doingMagic",
                                "swapSubtitle",
                                "loadingFaces",
                                "uploadingSource",
                                "uploadingTargetImg",
                                "uploadingTargetVid",
                                "uploadSource",
                                "uploadTarget",
                                "swapIt",
                                "noContent",
                                "resultHint",
                                "share",
                                "save",
                                "image",
                                "video",
                                "deleting",
                                "deleteUserContent",
                                "deleteContentConfirmation",
                                "settings",
                                "swapHistory",
                                "swapTarget",
                                "sourceFace",
                                "enhance",
                                "realisticUpgrade",
                                "lessMatch",
                                "faceSwapSettings",
                                "account",
                                "about",
                                "appVersion",
                                "terms",
                                "privacy",
                                "today",
                                "yesterday",
                                "next",
                                "maintainPrivacy",
                                "makeRealisticSwaps"})
            QTest::newRow(key) << QString::fromLatin1(key) << false;
        // Format entries must contain %1 exactly once.
        for (const char* key : {"fileTypeError", "sizeError", "savedToGallery",
                                "failedSaveToGallery", "splashVersion"})
            QTest::newRow(key) << QString::fromLatin1(key) << true;
    }
    void localisationTable() {
        QFETCH(QString, key);
        QFETCH(bool, isFormat);
        // qPrintable yields a temporary byte array that lives until the end of this full
        // expression, which covers the qtTrId call.
        const QString text = qtTrId(qPrintable(key));
        // A failed lookup returns the key itself, as missingKeyShowsTheKey shows, so text equal to
        // the key means the entry is missing.
        QVERIFY2(text != key, qPrintable(key));
        QVERIFY(!text.isEmpty());
        QCOMPARE(text.count(QStringLiteral("%1")), isFormat ? 1 : 0);
        // No text may hold a second placeholder, so a single arg() call fills every placeholder.
        QVERIFY(!text.contains(QStringLiteral("%2")));
    }

    void missingKeyShowsTheKey() {
        QCOMPARE(qtTrId("noSuchKeyAnywhere"), QStringLiteral("noSuchKeyAnywhere"));
    }

    // Works on the process-wide manager and leaves it empty, so the other dialog cases start from
    // an empty queue.
    void dialogsComeOutInArrivalOrder() {
        DialogManager& manager = DialogManager::shared();
        // Counts queue changes: one per append, and none for dismissing when nothing is queued.
        QSignalSpy changes(&manager, &DialogManager::dialogsChanged);
        manager.append(Dialog::error(AppError::faceNotFound()));
        manager.append(Dialog::error(AppError::noResponse()));
        manager.append(Dialog::error(AppError::taskNotFound()));
        QCOMPARE(changes.size(), 3);
        for (const AppError& expected :
             {AppError::faceNotFound(), AppError::noResponse(), AppError::taskNotFound()}) {
            // front() is the oldest remaining dialog, so dialogs leave in the order they arrived.
            QCOMPARE(manager.front().appError(), expected);
            const qsizetype before = manager.dialogs().size();
            manager.dismiss();
            QCOMPARE(manager.dialogs().size(), before - 1);
        }
        QVERIFY(manager.isEmpty());
        // Dismissing an empty queue does nothing and emits no change.
        changes.clear();
        manager.dismiss();
        QCOMPARE(changes.size(), 0);
    }

    // A confirmation runs its action only through confirmFront, never through dismiss.
    void confirmation() {
        DialogManager& manager = DialogManager::shared();
        int runs = 0;
        qsizetype queuedWhenRun = -1;
        manager.append(Dialog::confirm(QStringLiteral("Delete?"), [&] {
            ++runs;
            // Records the queue size at the moment the action runs.
            queuedWhenRun = manager.dialogs().size();
        }));
        manager.append(Dialog::success(QStringLiteral("Saved")));
        // "no" only dismisses.
        manager.dismiss();
        // Dismissing the confirmation removed it without running the action, leaving the success
        // dialog at the front.
        QCOMPARE(runs, 0);
        QCOMPARE(manager.front().kind(), Dialog::Kind::Success);
        // Empties the queue again before the confirm path is tried.
        manager.dismiss();

        manager.append(Dialog::confirm(QStringLiteral("Delete?"), [&] {
            ++runs;
            queuedWhenRun = manager.dialogs().size();
        }));
        // confirmFront removes the front dialog and then runs its action once.
        manager.confirmFront();
        QCOMPARE(runs, 1);
        QCOMPARE(queuedWhenRun, 0); // removed before the action ran
        // A second confirmFront on the empty queue runs nothing.
        manager.confirmFront();
        QCOMPARE(runs, 1);
    }

    // Each kind fixes its title, icon name, tint name and button titles; an empty second title
    // marks a single-button dialog.
    void presentation_data() {
        QTest::addColumn<Dialog>("dialog");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("tint");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        // An error dialog's body is the generic message for unknown, not its payload.
        QTest::newRow("error") << Dialog::error(AppError::unknown(QStringLiteral("x")))
                               << qtTrId("errorTitle") << qtTrId("error")
                               << "exclamationmark.square.fill"
                               << "errorRed" << qtTrId("ok") << QString();
        // A success dialog shows the text it was given as its body, untranslated.
        QTest::newRow("success") << Dialog::success(QStringLiteral("Image saved"))
                                 << qtTrId("success") << "Image saved"
                                 << "checkmark.square.fill"
                                 << "brandTeal" << qtTrId("ok") << QString();
        // Confirmation buttons are no, then yes; the action here is empty because only the
        // presentation is checked.
        QTest::newRow("confirm") << Dialog::confirm(QStringLiteral("Sure?"), [] {})
                                 << qtTrId("pleaseConfirm") << "Sure?"
                                 << "questionmark.square.fill"
                                 << "brandPurple" << qtTrId("no") << qtTrId("yes");
    }
    void presentation() {
        QFETCH(Dialog, dialog);
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(QString, icon);
        QFETCH(QString, tint);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QCOMPARE(dialog.title(), title);
        QCOMPARE(dialog.body(), body);
        QCOMPARE(dialog.iconName(), icon);
        QCOMPARE(dialog.tint(), tint);
        QCOMPARE(dialog.firstButtonTitle(), first);
        QCOMPARE(dialog.secondButtonTitle(), second);
    }
};

// Runs with only a QCoreApplication, without a GUI application.
QTEST_GUILESS_MAIN(ErrorsTest)
#include "tst_errors.moc"
