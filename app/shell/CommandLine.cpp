/*
 * Turns the program's arguments into a CommandLine in one left-to-right pass. The app's own
 * options are recognised, Qt's window-system options are skipped, any other argument starting with
 * a dash is an error, and the rest is at most one local file. The first error ends the parse, and
 * its text is returned for printing before the usage. usage() and versionText() supply the fixed
 * texts.
 */
#include "shell/CommandLine.h"

#include <QDir>
#include <QSet>

namespace {

// Options QGuiApplication reads itself; the ones with a value take the next argument.
const QSet<QString>& qtOptionsWithValue() {
    // Each entry here makes parse() skip the option together with the argument after it.
    static const QSet<QString> options{
        QStringLiteral("-platform"),        QStringLiteral("-platformpluginpath"),
        QStringLiteral("-platformtheme"),   QStringLiteral("-plugin"),
        QStringLiteral("-qwindowgeometry"), QStringLiteral("-qwindowtitle"),
        QStringLiteral("-qwindowicon"),     QStringLiteral("-display"),
        QStringLiteral("-style"),           QStringLiteral("-session")};
    return options;
}

const QSet<QString>& qtFlags() {
    static const QSet<QString> flags{QStringLiteral("-reverse"), QStringLiteral("-nograb"),
                                     QStringLiteral("-dograb")};
    return flags;
}

// StrictMode and the checks below reject an address with no host and any scheme other than http or
// https.
std::expected<QUrl, QString> serviceAddress(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (text.isEmpty() || !url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::unexpected(QStringLiteral("--service needs an http:// or https:// address, "
                                              "not \"%1\"")
                                   .arg(text));
    return url;
}

} // namespace

std::expected<CommandLine, QString> CommandLine::parse(const QStringList& arguments,
                                                       const QString& workingDirectory) {
    CommandLine line;
    // Once "--" is seen, every later argument is taken as a file name, even one that starts with a
    // dash.
    bool onlyFiles = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (!onlyFiles && argument == QLatin1String("--")) {
            onlyFiles = true;
        } else if (!onlyFiles && (argument == QLatin1String("-h") ||
                                  argument == QLatin1String("--help"))) {
            // Help and version only set flags and parsing goes on, so a later bad argument still
            // yields an error.
            line.help = true;
        } else if (!onlyFiles && argument == QLatin1String("--version")) {
            line.version = true;
        } else if (!onlyFiles && (argument == QLatin1String("--service") ||
                                  argument.startsWith(QLatin1String("--service=")))) {
            QString value;
            if (argument.contains(u'=')) {
                value = argument.section(u'=', 1);
            } else if (i + 1 < arguments.size()) {
                value = arguments[++i];
            } else {
                return std::unexpected(QStringLiteral("--service needs an address"));
            }
            auto url = serviceAddress(value);
            if (!url)
                return std::unexpected(url.error());
            line.service = *url;
        } else if (!onlyFiles && qtOptionsWithValue().contains(argument)) {
            // Skips the option's value; when the option is the last argument, the loop simply
            // ends.
            ++i;
        } else if (!onlyFiles && qtFlags().contains(argument)) {
        } else if (!onlyFiles && argument.startsWith(u'-') && argument.size() > 1) {
            // A lone "-" fails the size check, so it falls through and is taken as a file name.
            return std::unexpected(QStringLiteral("unknown option %1").arg(argument));
        } else if (!line.file.isEmpty()) {
            return std::unexpected(QStringLiteral("only one file can be opened"));
        } else {
            // A file manager may hand over a path or a file:// address; nothing remote.
            const QUrl url =
                QUrl::fromUserInput(argument, workingDirectory, QUrl::AssumeLocalFile);
            // Relative paths are resolved against workingDirectory first; a remote address such as
            // an https URL is refused here.
            if (!url.isLocalFile())
                return std::unexpected(
                    QStringLiteral("%1 is not a local file").arg(argument));
            // cleanPath removes "." and ".." pieces, so "/home/u/../u/a.png" becomes
            // "/home/u/a.png".
            line.file = QUrl::fromLocalFile(QDir::cleanPath(url.toLocalFile()));
        }
    }
    return line;
}

QString CommandLine::usage() {
    return QStringLiteral(
        "Usage: pellora [OPTION]... [FILE]\n"
        "Puts your face into photos and videos: pick a photo of your face, a photo or video to\n"
        "put it into, and the face-swap service does the rest.\n"
        "\n"
        "FILE, a photo or video, is opened as the picture to put the face into.\n"
        "\n"
        "Options:\n"
        "  --service URL   use the face-swap service at URL (http:// or https://) instead of\n"
        "                  the configured one\n"
        "  -h, --help      show this text and exit\n"
        "  --version       show the version and exit\n"
        "\n"
        "The configuration comes from Config.plist in the application package; keys in\n"
        "$XDG_CONFIG_HOME/pellora/Config.plist (usually ~/.config/pellora/Config.plist) take\n"
        "the place of the package's, and --service takes the place of both for API_BASE_URL.\n"
        "\n"
        "Exit status: 0 on success, 1 on a failure, 2 on a bad command line.\n");
}

QString CommandLine::versionText() {
    // Both parts are compile-time macros, so the text is fixed when the program is built.
    return QStringLiteral("pellora %1 (build %2)")
        .arg(QStringLiteral(PELLORA_VERSION), QStringLiteral(PELLORA_BUILD_NUMBER));
}
