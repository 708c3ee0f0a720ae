// The component gallery: every shared control in its states, with fixed data and no service.
//   pellora-gallery [--page NAME] [--shot FILE]
// --page picks one state (see Gallery.qml); --shot saves the window as a PNG once the
// animations have run a while, then quits (used by scripts/screenshots.sh).

#include "shell/AppSetup.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(PelloraPlugin)
Q_IMPORT_QML_PLUGIN(Pellora_TestingPlugin)

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("PelloraGallery"));
    AppSetup::prepare(application);

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption pageOption(QStringLiteral("page"), QStringLiteral("State to show."),
                                        QStringLiteral("name"), QStringLiteral("theme"));
    const QCommandLineOption shotOption(QStringLiteral("shot"),
                                        QStringLiteral("Save the window to this PNG and quit."),
                                        QStringLiteral("file"));
    parser.addOptions({pageOption, shotOption});
    parser.process(application);

    QQmlApplicationEngine engine;
    engine.setInitialProperties({{QStringLiteral("page"), parser.value(pageOption)}});
    engine.load(QUrl(QStringLiteral("qrc:/gallery/Gallery.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;

    if (parser.isSet(shotOption)) {
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
        const QString file = parser.value(shotOption);
        // Long enough for images to load, the fades to end and the glows to swing.
        QTimer::singleShot(3200, &application, [window, file] {
            const bool saved = window->grabWindow().save(file);
            if (!saved)
                qCritical("Could not write %s", qPrintable(file));
            QCoreApplication::exit(saved ? 0 : 1);
        });
    }
    return application.exec();
}
