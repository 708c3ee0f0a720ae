#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <expected>

// What the desktop program was asked for on its command line. The phone app has none; on a
// desktop a file manager opens a file with it, and a packaged install points at another service.
struct CommandLine {
    bool help = false;
    bool version = false;
    QUrl service; // empty: the configured service
    QUrl file;    // empty: nothing to open; else a local file to pick as the swap target

    // The arguments without the program name. Qt's own window-system options (-platform X,
    // -style X, ...) are left for Qt. The error is the message to print before the usage.
    static std::expected<CommandLine, QString> parse(const QStringList& arguments,
                                                     const QString& workingDirectory);
    static QString usage();
    // "pellora 1.0.0 (build N)": the project's version and build number.
    static QString versionText();
};

// Exit codes of the desktop program.
enum ExitCode { ExitOk = 0, ExitFailure = 1, ExitUsage = 2 };
