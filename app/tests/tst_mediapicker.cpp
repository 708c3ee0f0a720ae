// The media picker's coordinator on real files in a temporary folder: what a picked file becomes,
// the usage event and overlay of each pick, every failure, and a source photo never touching the
// target's file.
#include "errors/AppError.h"
#include "navigation/InteractionManager.h"
#include "screens/home/MediaPickerCoordinator.h"
#include "service/MediaKind.h"
#include "service/SwapAPI.h"
#include "storage/FSManager.h"
#include "support/EventLog.h"
#include "support/ReadFile.h"
#include "support/ServiceStack.h"
#include "workflow/MediaPickerDelegate.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using Destination = MediaContent::Destination;

// Lets Destination be a column type in the data-driven tests.
Q_DECLARE_METATYPE(MediaContent::Destination)

namespace {

// What the workflow model would be told, with the overlays queued at that moment.
class RecordingDelegate : public QObject, public MediaPickerDelegate {
    Q_OBJECT
    Q_INTERFACES(MediaPickerDelegate)

public:
    // One record per delegate call: a pick fills file and destination, a failure fills error.
    // overlays holds the preloader titles queued at the moment of the call, and onMainThread
    // whether the call ran on the delegate's own thread.
    struct Call {
        std::optional<QUrl> file;
        std::optional<Destination> destination;
        std::optional<AppError> error;
        QStringList overlays;
        bool onMainThread = false;
    };
    // Calls in order of arrival; pick waits for this list to grow.
    QList<Call> calls;

    void didPickMedia(const QUrl& fileURL, Destination destination) override {
        calls.append({fileURL, destination, std::nullopt, overlays(), onMainThread()});
    }
    void didFailPicking(const AppError& error) override {
        calls.append({std::nullopt, std::nullopt, error, overlays(), onMainThread()});
    }

private:
    static QStringList overlays() {
        QStringList titles;
        for (const Preloader& preloader : InteractionManager::shared().preloaders())
            titles.append(preloader.title());
        return titles;
    }
    // The delegate belongs to the thread that created it, which is the test's main thread, so true
    // means the coordinator delivered the call back to that thread.
    bool onMainThread() const { return QThread::currentThread() == thread(); }
};

// Left half red, right half blue, so size and orientation can be checked by pixel: at 40 by 20,
// pixel (5,10) is red and (35,10) is blue.
QImage twoColourImage(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width / 2; ++x)
            image.setPixel(x, y, qRgb(255, 0, 0));
    return image;
}

// Encodes in memory at quality 95; the format name picks the codec.
QByteArray encoded(const QImage& image, const char* format) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 95);
    return data;
}

// A JPEG whose pixels are stored sideways with an EXIF orientation saying "turn 90° clockwise".
QByteArray jpegWithExifRotation(const QImage& stored) {
    // The EXIF segment is spliced in right after the JPEG's first two bytes, the start-of-image
    // marker, so it becomes the first segment.
    const QByteArray jpeg = encoded(stored, "JPEG");
    const QByteArray tiff = QByteArray::fromHex("4d4d002a00000008"         // big-endian header
                                                "0001"                     // one entry
                                                "011200030000000100060000" // Orientation = 6
                                                "00000000");               // no next IFD
    QByteArray app1 = QByteArray::fromHex("ffe1");
    // The APP1 length counts its own two length bytes, the six bytes of "Exif" and its two zeros,
    // and the TIFF block, but not the ffe1 marker.
    const int length = 2 + 6 + int(tiff.size());
    // Written high byte first.
    app1.append(char(length >> 8)).append(char(length & 0xff));
    app1.append("Exif\0\0", 6).append(tiff);
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

// The first boxes of a QuickTime or MP4 file, as cameras write them.
QByteArray movieBytes(const QByteArray& brand) {
    // The ftyp size 0x14 is 20 bytes: 4 for the size, 4 for "ftyp", 4 for the brand, 4 for a zero
    // minor version and 4 for one compatible brand. That total holds only for four-byte brands, as
    // "qt  " and "isom" are.
    QByteArray ftyp =
        QByteArray::fromHex("00000014") + "ftyp" + brand + QByteArray::fromHex("00000000") + brand;
    // The mdat size 0x408 is 1032: an 8-byte header plus 1024 bytes of payload.
    QByteArray mdat = QByteArray::fromHex("00000408") + "mdat" + QByteArray(1024, '\x2a');
    // An 8-byte free box, header only, sits between ftyp and mdat.
    return ftyp + QByteArray::fromHex("00000008") + "free" + mdat;
}

// What a picked file really contains. The file name is chosen apart from it, so content and name
// can disagree.
enum class Content { Jpeg, Png, Mov, Mp4, Text, BrokenJpeg };

QByteArray contentBytes(Content content) {
    switch (content) {
    case Content::Jpeg:
        return encoded(twoColourImage(40, 20), "JPEG");
    case Content::Png:
        return encoded(twoColourImage(40, 20), "PNG");
    case Content::Mov:
        return movieBytes("qt  ");
    case Content::Mp4:
        return movieBytes("isom");
    case Content::Text:
        return "Shopping list: eggs, milk\n";
    case Content::BrokenJpeg:
        // The first 40 bytes of a JPEG: it starts like one but cannot be decoded.
        return encoded(twoColourImage(40, 20), "JPEG").left(40);
    }
    // Never reached for the listed values; it keeps compilers from warning about a missing return.
    return {};
}

} // namespace

Q_DECLARE_METATYPE(Content)

class MediaPickerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServiceStack> m_stack;
    // Held in a unique_ptr so pickOutlivesThePicker can destroy it while a pick is still in
    // flight.
    std::unique_ptr<RecordingDelegate> m_delegate;

    AppServices services() { return m_stack->services(); }
    // documents is where the coordinator writes its target folder; user files go into Pictures
    // beside it.
    QString documents() const { return m_stack->folder.filePath(QStringLiteral("documents")); }
    QString targetFolder() const { return QDir(documents()).filePath(QStringLiteral("target")); }

    // A file the user has among their pictures.
    QUrl userFile(const QString& name, const QByteArray& bytes) {
        const QString path = m_stack->folder.filePath(QStringLiteral("Pictures/") + name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // Returns an empty URL when the file could not be written in full.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        return QUrl::fromLocalFile(path);
    }
    // Picks one file and waits for the delegate to hear of it.
    RecordingDelegate::Call pick(Destination destination, const QUrl& file) {
        // The count from before this pick makes the wait below cover this pick's call alone, even
        // after earlier picks.
        const qsizetype before = m_delegate->calls.size();
        // The coordinator is destroyed when pick returns, after the delegate has heard from it.
        MediaPickerCoordinator coordinator(m_delegate.get(), destination, services());
        coordinator.didFinishPicking({file});
        // A failing QTRY macro returns from the enclosing function, and pick returns a Call, so
        // the wait sits inside a void lambda. If it fails, pick carries on and value(before)
        // yields a default Call.
        [&] { QTRY_COMPARE_WITH_TIMEOUT(m_delegate->calls.size(), before + 1, 10000); }();
        return m_delegate->calls.value(before);
    }

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        // Registers Content with the meta-type system at run time, next to the Q_DECLARE_METATYPE
        // above, for the data columns.
        qRegisterMetaType<Content>();
    }
    void init() {
        // Picking talks to no service; a closed port makes sure of it.
        m_stack = std::make_unique<ServiceStack>(QUrl(QStringLiteral("http://127.0.0.1:9")),
                                                 QStringLiteral("pellora-tst-mediapicker"));
        m_delegate = std::make_unique<RecordingDelegate>();
        // Preloaders are shared by all tests; starting empty lets each test read only the overlays
        // of its own picks.
        InteractionManager::shared().clear();
    }
    void cleanup() {
        // The delegate goes before the stack, and the queue is cleared again so that no overlay
        // left by a pick reaches the next test.
        m_delegate.reset();
        m_stack.reset();
        InteractionManager::shared().clear();
    }

    void pickWritesTheFileAndTellsTheDelegate_data() {
        QTest::addColumn<Destination>("destination");
        QTest::addColumn<QString>("pickedName");
        QTest::addColumn<Content>("content");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("overlayKey");
        QTest::addColumn<QString>("writtenName");

        // The written name follows the content, not the picked name: a JPEG named .mp4 becomes
        // swap_target.jpg, an MP4 named .jpg becomes swap_target.mp4, and a PNG is written as
        // .jpg.
        QTest::newRow("source photo")
            << Destination::Source << "me.jpg" << Content::Jpeg << "SOURCE_IMAGE_SELECTED"
            << "uploadingSource"
            << "swap_source.jpg";
        QTest::newRow("target photo from a PNG")
            << Destination::Target << "beach.png" << Content::Png << "TARGET_IMAGE_SELECTED"
            << "uploadingTargetImg"
            << "swap_target.jpg";
        QTest::newRow("target video, mov")
            << Destination::Target << "clip.mov" << Content::Mov << "TARGET_VIDEO_SELECTED"
            << "uploadingTargetVid"
            << "swap_target.mov";
        QTest::newRow("a JPEG named .mp4 is a photo")
            << Destination::Target << "holiday.mp4" << Content::Jpeg << "TARGET_IMAGE_SELECTED"
            << "uploadingTargetImg"
            << "swap_target.jpg";
        QTest::newRow("an MP4 named .jpg is a video")
            << Destination::Target << "party.jpg" << Content::Mp4 << "TARGET_VIDEO_SELECTED"
            << "uploadingTargetVid"
            << "swap_target.mp4";
    }
    void pickWritesTheFileAndTellsTheDelegate() {
        QFETCH(Destination, destination);
        QFETCH(QString, pickedName);
        QFETCH(Content, content);
        QFETCH(QString, event);
        QFETCH(QString, overlayKey);
        QFETCH(QString, writtenName);

        const QByteArray bytes = contentBytes(content);
        const QUrl picked = userFile(pickedName, bytes);
        const auto call = pick(destination, picked);

        QVERIFY2(!call.error, qPrintable(call.error ? call.error->description() : QString()));
        QCOMPARE(call.destination, destination);
        // Written into documents/target under a fixed name per destination and kind.
        QCOMPARE(call.file, QUrl::fromLocalFile(QDir(targetFolder()).filePath(writtenName)));
        QVERIFY(call.onMainThread);
        // The overlay is up before the workflow hears of the file (and can take it down).
        QCOMPARE(call.overlays, QStringList{qtTrId(overlayKey.toUtf8().constData())});
        // Exactly one usage event per pick.
        QCOMPARE(m_stack->events.names(), QStringList{event});

        const QByteArray written = readFile(call.file->toLocalFile());
        // Videos are copied byte for byte, while pictures are decoded and written again as JPEG.
        if (event == "TARGET_VIDEO_SELECTED") {
            QCOMPARE(written, bytes);
        } else {
            // Re-encoded as a JPEG, same picture.
            QCOMPARE(QImageReader(call.file->toLocalFile()).format(), QByteArray("jpeg"));
            const QImage image(call.file->toLocalFile());
            QCOMPARE(image.size(), QSize(40, 20));
            // Red on the left and blue on the right, at the same places as in twoColourImage, so
            // the picture was neither turned nor mirrored.
            QVERIFY(qRed(image.pixel(5, 10)) > 200 && qBlue(image.pixel(35, 10)) > 200);
        }
        // The user's own file is left as it was.
        QCOMPARE(readFile(picked.toLocalFile()), bytes);
    }

    void failuresReachTheDelegateAfterTheEvent_data() {
        QTest::addColumn<Destination>("destination");
        QTest::addColumn<QString>("pickedName");
        QTest::addColumn<Content>("content");
        QTest::addColumn<bool>("documentsUnwritable");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("textStart");

        // Content that cannot serve its destination fails with an unknown error starting "Failed
        // to load image". When a file blocks the target folder, saving fails with a different text
        // for a photo and for a video.
        QTest::newRow("a text file named .jpg")
            << Destination::Source << "me.jpg" << Content::Text << false << "SOURCE_IMAGE_SELECTED"
            << "Failed to load image ItemProviderError(";
        QTest::newRow("a cut-off JPEG") << Destination::Target << "cut.jpg" << Content::BrokenJpeg
                                        << false << "TARGET_IMAGE_SELECTED"
                                        << "Failed to load image ItemProviderError(";
        QTest::newRow("a video for the source")
            << Destination::Source << "me.jpg" << Content::Mp4 << false << "SOURCE_IMAGE_SELECTED"
            << "Failed to load image ItemProviderError(";
        QTest::newRow("photo, nowhere to write")
            << Destination::Target << "beach.jpg" << Content::Jpeg << true
            << "TARGET_IMAGE_SELECTED"
            << "Failed to save target image unknown(\"FS save error: ";
        QTest::newRow("video, nowhere to write")
            << Destination::Target << "clip.mov" << Content::Mov << true << "TARGET_VIDEO_SELECTED"
            << "Failed save the video to tmp folder: unknown(\"FS save error: ";
    }
    void failuresReachTheDelegateAfterTheEvent() {
        QFETCH(Destination, destination);
        QFETCH(QString, pickedName);
        QFETCH(Content, content);
        QFETCH(bool, documentsUnwritable);
        QFETCH(QString, event);
        QFETCH(QString, textStart);

        if (documentsUnwritable) {
            // A file where the target folder should go.
            QDir().mkpath(documents());
            // Opening a file for writing at the target folder's path turns that path into a plain
            // file, so any write into the folder fails.
            QFile blocker(targetFolder());
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        const auto call = pick(destination, userFile(pickedName, contentBytes(content)));

        QVERIFY(!call.file);
        QVERIFY(call.error);
        QCOMPARE(call.error->kind(), AppError::Kind::Unknown);
        QVERIFY2(call.error->text().startsWith(textStart), qPrintable(call.error->text()));
        QVERIFY(call.onMainThread);
        // The overlay is still up when the failure is delivered.
        QVERIFY(!call.overlays.isEmpty());
        // The event is logged even though the pick then fails.
        QCOMPARE(m_stack->events.names(), QStringList{event});
        // The target folder either does not exist or is the blocking file, and in both cases
        // nothing was written inside it.
        QVERIFY(!QFileInfo(targetFolder()).isDir() || QDir(targetFolder()).isEmpty());
    }

    // A video larger than an upload may be is refused by its size before it is read or copied:
    // the file here is sparse, 4 GiB, so reading it whole would stall the test.
    void oversizedVideoIsRefusedUnread_data() {
        QTest::addColumn<qint64>("size");
        // SwapAPI::uploadLimit + 1 is the smallest size that is refused.
        QTest::newRow("one byte over") << SwapAPI::uploadLimit + 1;
        // 4 << 30 is 4294967296 bytes, more than a 32-bit int can hold.
        QTest::newRow("4 GiB") << (qint64(4) << 30);
    }
    void oversizedVideoIsRefusedUnread() {
        QFETCH(qint64, size);
        const QUrl picked = userFile(QStringLiteral("long.mov"), contentBytes(Content::Mov));
        QFile file(picked.toLocalFile());
        // resize grows the file without writing its bytes, which leaves it sparse.
        QVERIFY(file.resize(size));
        const auto call = pick(Destination::Target, picked);
        QVERIFY(!call.file);
        QVERIFY(call.error);
        // The refusal comes as sizeLimitExceeded for both sizes.
        QCOMPARE(*call.error, AppError::sizeLimitExceeded(30));
        // The event is still logged for the refused video.
        QCOMPARE(m_stack->events.names(), QStringList{"TARGET_VIDEO_SELECTED"});
        QVERIFY(!QFileInfo(targetFolder()).isDir() || QDir(targetFolder()).isEmpty());
    }

    void exifRotationIsWrittenUpright() {
        // Stored 40 wide, 20 high, red on the left; shown turned clockwise: 20 by 40, red on top.
        const auto call =
            pick(Destination::Target, userFile(QStringLiteral("portrait.jpg"),
                                               jpegWithExifRotation(twoColourImage(40, 20))));
        QVERIFY(call.file);

        QImageReader raw(call.file->toLocalFile());
        // Auto-transform off reads the pixels as they are stored, so the size proves the
        // coordinator turned them itself and did not just keep the EXIF tag.
        raw.setAutoTransform(false);
        const QImage image = raw.read();
        // 40 by 20 turned a quarter turn becomes 20 by 40, and the red left half becomes the top
        // half: (10,5) is red and (10,35) is blue.
        QCOMPARE(image.size(), QSize(20, 40));
        QVERIFY(qRed(image.pixel(10, 5)) > 200 && qBlue(image.pixel(10, 5)) < 60);
        QVERIFY(qBlue(image.pixel(10, 35)) > 200 && qRed(image.pixel(10, 35)) < 60);
    }

    // A target pick followed by a source pick: the source must get its own file and leave the
    // target's bytes as they were.
    void sourceAfterTargetLeavesTheTargetFile() {
        const auto target = pick(Destination::Target, userFile(QStringLiteral("beach.jpg"),
                                                               contentBytes(Content::Jpeg)));
        QVERIFY(target.file);
        const QByteArray targetBytes = readFile(target.file->toLocalFile());

        QImage face(30, 30, QImage::Format_RGB32);
        face.fill(Qt::green);
        const auto source =
            pick(Destination::Source, userFile(QStringLiteral("me.png"), encoded(face, "PNG")));
        QVERIFY(source.file);
        QVERIFY(*source.file != *target.file);
        QCOMPARE(readFile(target.file->toLocalFile()), targetBytes);
        // The green 30 by 30 face is written at its own size.
        QCOMPARE(QImage(source.file->toLocalFile()).size(), QSize(30, 30));
    }

    void cancelOrAnUnknownKindChangesNothing_data() {
        QTest::addColumn<bool>("picked");
        // An empty result list stands for a cancelled picker.
        QTest::newRow("cancelled") << false;
        QTest::newRow("neither picture nor video") << true;
    }
    void cancelOrAnUnknownKindChangesNothing() {
        QFETCH(bool, picked);
        QList<QUrl> results;
        if (picked)
            results = {userFile(QStringLiteral("notes.txt"), contentBytes(Content::Text))};

        MediaPickerCoordinator coordinator(m_delegate.get(), Destination::Target, services());
        QSignalSpy dismissals(&coordinator, &MediaPickerCoordinator::dismissRequested);
        QSignalSpy overlays(&InteractionManager::shared(), &InteractionManager::preloadersChanged);
        coordinator.didFinishPicking(results);
        // The picker is asked to close once in either case.
        QCOMPARE(dismissals.size(), 1);
        // Give any stray work a chance to show up.
        QTest::qWait(300);
        // No preloader was queued or removed, no delegate call arrived, no event was logged and no
        // target folder was created.
        QVERIFY(overlays.isEmpty());
        QVERIFY(m_delegate->calls.isEmpty());
        QCOMPARE(m_stack->events.names(), QStringList{});
        QVERIFY(!QFileInfo::exists(targetFolder()));
    }

    void pickOutlivesThePicker() {
        // The sheet, and the coordinator with it, goes as soon as the picker asks to be closed.
        auto* coordinator =
            new MediaPickerCoordinator(m_delegate.get(), Destination::Source, services());
        connect(coordinator, &MediaPickerCoordinator::dismissRequested, this,
                [coordinator] { delete coordinator; });
        coordinator->didFinishPicking(
            {userFile(QStringLiteral("me.jpg"), contentBytes(Content::Jpeg))});
        QTRY_COMPARE_WITH_TIMEOUT(m_delegate->calls.size(), 1, 10000);
        QVERIFY(m_delegate->calls.first().file);

        // And a delegate gone by then is not called at all.
        MediaPickerCoordinator orphan(m_delegate.get(), Destination::Source, services());
        orphan.didFinishPicking({userFile(QStringLiteral("me2.jpg"), contentBytes(Content::Jpeg))});
        m_delegate.reset();
        // Both picks log their event, though the second one's delivery then finds no delegate.
        QTRY_COMPARE_WITH_TIMEOUT(m_stack->events.names(),
                                  (QStringList{"SOURCE_IMAGE_SELECTED", "SOURCE_IMAGE_SELECTED"}),
                                  10000);
        // The delivery queued for the gone delegate runs into nothing.
        QTest::qWait(100);
    }

    // A copied picture, or a copied file the destination takes, can be pasted; it goes the way
    // of a picked file.
    void pasting_data() {
        QTest::addColumn<Destination>("destination");
        QTest::addColumn<QString>("clipboard"); // "picture", "file:<name>" or "text"
        QTest::addColumn<bool>("canPaste");
        QTest::addColumn<QString>("writtenName"); // empty: nothing is picked
        // Paste takes a picture directly, or a copied file the destination would accept as a pick;
        // a video on the source and plain text leave canPaste false.
        QTest::newRow("picture on source") << Destination::Source << "picture" << true << "swap_source.jpg";
        QTest::newRow("picture on target") << Destination::Target << "picture" << true << "swap_target.jpg";
        QTest::newRow("photo file on source") << Destination::Source << "file:a.png" << true << "swap_source.jpg";
        QTest::newRow("video file on target") << Destination::Target << "file:a.mov" << true << "swap_target.mov";
        QTest::newRow("video file on source") << Destination::Source << "file:a.mov" << false << "";
        QTest::newRow("text") << Destination::Target << "text" << false << "";
    }
    void pasting() {
        QFETCH(Destination, destination);
        QFETCH(QString, clipboard);
        QFETCH(bool, canPaste);
        QFETCH(QString, writtenName);

        MediaPickerCoordinator coordinator(m_delegate.get(), destination, services());
        QSignalSpy changes(&coordinator, &MediaPickerCoordinator::canPasteChanged);
        // setMimeData takes ownership of data, so it is not deleted here.
        auto* data = new QMimeData;
        if (clipboard == "picture") {
            data->setImageData(twoColourImage(40, 20));
        } else if (clipboard.startsWith("file:")) {
            const QString name = clipboard.mid(5);
            // The file's content follows its suffix: a .mov gets movie bytes and anything else a
            // PNG.
            data->setUrls({userFile(name, contentBytes(name.endsWith(".mov") ? Content::Mov : Content::Png))});
        } else {
            data->setText(QStringLiteral("Shopping list"));
        }
        QGuiApplication::clipboard()->setMimeData(data);
        // canPasteChanged may arrive only after setMimeData returns, so the test waits for at
        // least one emission.
        QTRY_VERIFY(changes.size() >= 1);
        QCOMPARE(coordinator.canPaste(), canPaste);

        coordinator.paste();
        if (writtenName.isEmpty()) {
            // With nothing to paste, a short wait shows that no call arrives.
            QTest::qWait(100);
            QVERIFY(m_delegate->calls.isEmpty());
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_delegate->calls.size(), 1, 10000);
        const auto call = m_delegate->calls.first();
        QVERIFY2(!call.error, qPrintable(call.error ? call.error->description() : QString()));
        QCOMPARE(call.file, QUrl::fromLocalFile(QDir(targetFolder()).filePath(writtenName)));
        QCOMPARE(call.destination, destination);
        // A pasted picture is written as a JPEG with the same size and the same two halves.
        if (writtenName.endsWith(".jpg")) {
            const QImage image(call.file->toLocalFile());
            QCOMPARE(image.size(), QSize(40, 20));
            QVERIFY(qRed(image.pixel(5, 10)) > 200 && qBlue(image.pixel(35, 10)) > 200);
        }
    }

    void whatEachDestinationTakes_data() {
        QTest::addColumn<Destination>("destination");
        QTest::addColumn<QString>("name");
        QTest::addColumn<Content>("content");
        QTest::addColumn<bool>("accepted");

        QTest::newRow("photo on source") << Destination::Source << "a.jpg" << Content::Jpeg << true;
        QTest::newRow("photo on target") << Destination::Target << "a.png" << Content::Png << true;
        QTest::newRow("video on target") << Destination::Target << "a.mov" << Content::Mov << true;
        QTest::newRow("video on source") << Destination::Source << "a.mov" << Content::Mov << false;
        QTest::newRow("text on target") << Destination::Target << "a.txt" << Content::Text << false;
    }
    void whatEachDestinationTakes() {
        QFETCH(Destination, destination);
        QFETCH(QString, name);
        QFETCH(Content, content);
        QFETCH(bool, accepted);

        const MediaPickerCoordinator coordinator(m_delegate.get(), destination, services());
        QCOMPARE(coordinator.accepts(userFile(name, contentBytes(content))), accepted);
        // The dialog offers one filter: pictures, plus videos for the target.
        const QStringList filters = coordinator.nameFilters();
        QCOMPARE(filters.size(), 1);
        QVERIFY(filters.first().contains(QStringLiteral("*.jpg")));
        QCOMPARE(filters.first().contains(QStringLiteral("*.mov")),
                 destination == Destination::Target);
        // Every type offered is taken afterwards: a picture this machine decodes (it is sent
        // as a JPEG) or, for the target, a video the upload knows.
        const QString globs = filters.first().section(u'(', 1).chopped(1);
        const QList<QByteArray> decodable = QImageReader::supportedImageFormats();
        for (const QString& glob : globs.split(u' ', Qt::SkipEmptyParts)) {
            // mid(2) drops the "*." and leaves the suffix, which is then lower-cased.
            const QString suffix = glob.mid(2).toLower();
            const QUrl named(QStringLiteral("file:///x.") + suffix);
            // A suffix counts as a picture if isImage names it, or if isVideo names it but
            // QImageReader can still decode it. It counts as a video if isVideo names it and
            // QImageReader cannot decode it.
            const bool picture = isImage(named) || (isVideo(named) && decodable.contains(suffix.toLatin1()));
            const bool video = isVideo(named) && !decodable.contains(suffix.toLatin1());
            QVERIFY2(picture || (video && destination == Destination::Target), qPrintable(glob));
        }
        // The space appended to the filter, matched by the trailing space in "*.tif ", keeps an
        // offered "*.tiff" from matching "*.tif".
        for (const char* refused : {"*.mpeg", "*.bmp", "*.webp", "*.tif "})
            QVERIFY2(!(filters.first() + u' ').contains(QLatin1String(refused)), refused);
    }
};

// QTEST_MAIN gives a GUI application, which QGuiApplication::clipboard in pasting needs.
QTEST_MAIN(MediaPickerTest)
#include "tst_mediapicker.moc"
