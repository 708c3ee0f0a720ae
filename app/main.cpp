/*
 * Parses the arguments before creating the GUI application, so help, version and usage errors work
 * without a display. It then applies the chosen service to the config and sets the application's
 * identity. Any file given on the command line is checked against the types the target picker
 * accepts. Finally the main QML scene loads with an entry object that carries that file.
 */
#include "screens/home/MediaPickerCoordinator.h"
#include "shell/AppSetup.h"
#include "shell/CommandLine.h"
#include "shell/Config.h"
#include "shell/Pellora.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(PelloraPlugin)

int main(int argc, char* argv[]) {
    // Read before the window system is touched: --help and --version work without a display.
    QStringList arguments;
    // argv[0], the program name, is skipped.
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const auto commandLine = CommandLine::parse(arguments, QDir::currentPath());
    if (!commandLine) {
        std::fprintf(stderr, "pellora: %s\n\n%s", qPrintable(commandLine.error()),
                     qPrintable(CommandLine::usage()));
        return ExitUsage;
    }
    if (commandLine->help) {
        std::fputs(qPrintable(CommandLine::usage()), stdout);
        return ExitOk;
    }
    if (commandLine->version) {
        std::printf("%s\n", qPrintable(CommandLine::versionText()));
        return ExitOk;
    }
    // Set before the application or any QML exists, so everything created afterwards sees the
    // chosen service.
    Config::setService(commandLine->service);

    QGuiApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Pellora"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("pellora.com"));
    QCoreApplication::setApplicationName(QStringLiteral("Pellora"));
    // The window system groups the window with the desktop entry and its icon by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral(PELLORA_BUNDLE_ID));
    AppSetup::prepare(application);

    if (!commandLine->file.isEmpty()) {
        // A picker without a parent, used only to test the file. An unsuitable file ends here with
        // the usage status, before any window opens.
        const MediaPickerCoordinator picker(nullptr, MediaContent::Destination::Target);
        if (!picker.accepts(commandLine->file)) {
            std::fprintf(stderr, "pellora: %s is not a photo or video to put a face into\n",
                         qPrintable(commandLine->file.toLocalFile()));
            return ExitUsage;
        }
    }

    // Declared before the engine, so it is destroyed after it: locals go in reverse order, and the
    // engine holds a pointer to it.
    Pellora entry;
    entry.setFileToOpen(commandLine->file);
    QQmlApplicationEngine engine;
    engine.setInitialProperties({{QStringLiteral("entry"), QVariant::fromValue(&entry)}});
    engine.load(QUrl(QStringLiteral("qrc:/Pellora/qml/Main.qml")));
    // No root object means the main QML failed to load.
    if (engine.rootObjects().isEmpty())
        return ExitFailure;
    return application.exec();
}
