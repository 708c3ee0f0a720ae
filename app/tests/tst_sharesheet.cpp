/*
 * Tests how ShareSheet turns a list of optional file URLs into share items, builds them once when
 * presented, and copies, opens or shows them by index. initTestCase writes a real PNG, a fake
 * video and an undecodable .png into a temporary folder. It also routes file URLs through
 * QDesktopServices to UrlCatcher, so opening is recorded and not performed. init clears that
 * record before each test. QTEST_MAIN is used because the clipboard needs a GUI application.
 */
#include "platform/ShareSheet.h"

#include <QBuffer>
#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Stands in for the desktop's handler of file URLs, so that nothing is really opened.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Every URL handed to the file handler, in call order.
    QList<QUrl> opened;
public slots:
    // Declared as a slot because QDesktopServices calls the handler by the method name given at
    // registration.
    void open(const QUrl& url) { opened.append(url); }
};

class ShareSheetTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // The reference picture that decoded items are compared against after conversion to the same
    // format.
    QImage m_picture;
    UrlCatcher m_catcher;

    // The file URL inside the temporary folder, whether or not that file exists.
    QUrl file(const QString& name) const { return QUrl::fromLocalFile(m_dir.filePath(name)); }

    // QVERIFY in a void helper returns only from this helper, so a failed open does not by itself
    // stop the calling test function.
    void write(const QString& name, const QByteArray& bytes) {
        QFile out(m_dir.filePath(name));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }

private slots:
    void initTestCase() {
        // A 12 by 8 solid picture saved as PNG, so decoding the file gives back the same pixels.
        m_picture = QImage(12, 8, QImage::Format_RGB32);
        m_picture.fill(QColor(20, 200, 180));
        QVERIFY(m_picture.save(m_dir.filePath("result.png")));
        write("clip.mp4", "mp4 bytes");
        write("broken.png", "not a picture");
        QDesktopServices::setUrlHandler("file", &m_catcher, "open");
    }
    // Removes the handler so file URLs are handled normally again after the suite.
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler("file"); }
    void init() { m_catcher.opened.clear(); }

    void items_data() {
        QTest::addColumn<QStringList>("names"); // "" is an absent URL
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("picture as a decoded picture")
            << QStringList{"result.png"} << QStringList{"picture result.png"};
        QTest::newRow("video as its file") << QStringList{"clip.mp4"} << QStringList{"file clip.mp4"};
        // A picture that cannot be read from disk or cannot be decoded gives no item at all.
        QTest::newRow("missing picture left out") << QStringList{"gone.png"} << QStringList{};
        QTest::newRow("undecodable picture left out") << QStringList{"broken.png"} << QStringList{};
        QTest::newRow("absent left out") << QStringList{""} << QStringList{};
        // A missing video is still offered as its address; only pictures are read.
        QTest::newRow("missing video as its file")
            << QStringList{"gone.mov"} << QStringList{"file gone.mov"};
        // Output keeps input order: the absent entry and the undecodable picture are dropped,
        // leaving the video then the picture.
        QTest::newRow("in order, gaps skipped")
            << QStringList{"clip.mp4", "", "broken.png", "result.png"}
            << QStringList{"file clip.mp4", "picture result.png"};
    }
    void items() {
        QFETCH(QStringList, names);
        QFETCH(QStringList, expected);
        QList<std::optional<QUrl>> urls;
        for (const QString& name : names)
            urls.append(name.isEmpty() ? std::nullopt : std::optional(file(name)));
        QStringList built;
        for (const ShareItem& item : ShareSheet::makeItems(urls)) {
            // Each item is labelled by whether it carries a decoded image, so a row states kind
            // and file name together.
            built.append((item.image ? "picture " : "file ") + item.url.fileName());
            // Converting the format makes the pixel comparison independent of the format the
            // decoder chose.
            if (item.image)
                QCOMPARE(item.image->convertToFormat(QImage::Format_RGB32), m_picture);
        }
        QCOMPARE(built, expected);
    }

    // The items are built when the sheet is presented, once; later changes do nothing.
    void builtOnceWhenPresented() {
        ShareSheet sheet;
        QSignalSpy changed(&sheet, &ShareSheet::itemsChanged);
        // Setting items builds nothing; the list stays empty until present is called.
        sheet.setActivityItems({file("result.png")});
        QVERIFY(sheet.items().isEmpty());
        sheet.present();
        // This second set and present change nothing: one signal, one item, still result.png.
        sheet.setActivityItems({file("clip.mp4"), file("result.png")});
        sheet.present();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(sheet.items().size(), 1);
        // itemsForView flattens each item into a map with fileName and isImage for the view.
        const QVariantMap shown = sheet.itemsForView().first().toMap();
        QCOMPARE(shown.value("fileName"), "result.png");
        QCOMPARE(shown.value("isImage"), true);
    }

    void copiesPictureOrFile() {
        ShareSheet sheet;
        sheet.setActivityItems({file("result.png"), file("clip.mp4")});
        sheet.present();

        // Index 0 is the picture, so the clipboard gets image data and no URLs.
        QVERIFY(sheet.copyToClipboard(0));
        const QMimeData* picture = QGuiApplication::clipboard()->mimeData();
        QVERIFY(picture->hasImage());
        QCOMPARE(qvariant_cast<QImage>(picture->imageData()).convertToFormat(QImage::Format_RGB32),
                 m_picture);
        QVERIFY(!picture->hasUrls());

        // A file item is copied as its URL plus its local path as text, with no image.
        QVERIFY(sheet.copyToClipboard(1));
        const QMimeData* video = QGuiApplication::clipboard()->mimeData();
        QCOMPARE(video->urls(), QList<QUrl>{file("clip.mp4")});
        QCOMPARE(video->text(), m_dir.filePath("clip.mp4"));
        QVERIFY(!video->hasImage());

        // An index past the end is refused and returns false.
        QVERIFY(!sheet.copyToClipboard(2));
    }

    void opensAndShowsInFolder() {
        ShareSheet sheet;
        sheet.setActivityItems({file("clip.mp4")});
        sheet.present();
        QVERIFY(sheet.openWithDefaultApplication(0));
        // Show in folder opens the containing folder's URL, which the catcher records after the
        // file itself.
        QVERIFY(sheet.showInFolder(0));
        QCOMPARE(m_catcher.opened, (QList<QUrl>{file("clip.mp4"), QUrl::fromLocalFile(m_dir.path())}));
        QVERIFY(!sheet.openWithDefaultApplication(1));
        // A negative index is refused, as is one past the end.
        QVERIFY(!sheet.showInFolder(-1));
    }
};

QTEST_MAIN(ShareSheetTest)
#include "tst_sharesheet.moc"
