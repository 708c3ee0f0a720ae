/*
 * Builds the configuration record from three sources, each taking precedence over the one before:
 * the packaged property list, the user's optional override list and a command-line service
 * address. shared() reads the address set by setService under a mutex and loads the record once. A
 * load error stops the process.
 */
#include "shell/Config.h"

#include "platform/Bundle.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>
#include <QtGlobal>

namespace {

// Only string values count; a key holding a number or a boolean is treated as absent.
std::optional<QString> textValue(const QVariantMap& dictionary, const QString& key) {
    const auto it = dictionary.constFind(key);
    if (it == dictionary.cend() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    return it->toString();
}

// A base address must be absolute: a relative one would send every request nowhere.
std::optional<QUrl> absoluteURL(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid() || url.isRelative())
        return std::nullopt;
    return url;
}

// Guards serviceOverride, which setService writes and shared() reads on first use.
QMutex serviceMutex;
QUrl serviceOverride;

// `name` is how the file is called in the messages.
std::expected<QVariantMap, QString> readDictionary(const QString& path, const QString& name) {
    QFile file(path);
    // An empty path, which shared() passes when the bundle has no Config.plist, is reported as a
    // file that was not found.
    if (path.isEmpty() || !file.exists())
        return std::unexpected(name + QStringLiteral(" file was not found"));
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(QStringLiteral("Failed to read ") + name + QStringLiteral(" data"));
    const QByteArray bytes = file.readAll();
    // A read that ends in an error is reported like a failed open, so partial data is never
    // parsed.
    if (file.error() != QFileDevice::NoError)
        return std::unexpected(QStringLiteral("Failed to read ") + name + QStringLiteral(" data"));
    const auto dictionary = parsePropertyListDictionary(bytes);
    if (!dictionary)
        return std::unexpected(QStringLiteral("Failed to deserialize ") + name);
    return *dictionary;
}

} // namespace

std::expected<Config, QString> Config::load(const QString& plistPath,
                                            const QString& userPlistPath, const QUrl& service) {
    Config config;
    // The analytics key is compiled in, and neither property list can replace it.
    config.ANALYTICS_API_KEY = QStringLiteral(PELLORA_ANALYTICS_API_KEY);

    auto dictionary = readDictionary(plistPath, QStringLiteral("Config.plist"));
    if (!dictionary)
        return std::unexpected(dictionary.error());
    // A user file that does not exist is skipped, but one that exists and fails to read or parse
    // is fatal.
    if (!userPlistPath.isEmpty() && QFile::exists(userPlistPath)) {
        const auto own = readDictionary(userPlistPath, QDir::toNativeSeparators(userPlistPath));
        if (!own)
            return std::unexpected(own.error());
        // Keys are merged one by one: a user key replaces the package's, and package keys the user
        // omits stay.
        for (auto it = own->cbegin(); it != own->cend(); ++it)
            dictionary->insert(it.key(), it.value());
    }
    if (!service.isEmpty())
        dictionary->insert(QStringLiteral("API_BASE_URL"), service.toString());

    // All three keys are checked for presence before any is checked for validity, so a missing key
    // is reported before an invalid one.
    QString texts[3];
    const char* const keys[3] = {"API_BASE_URL", "TERMS_URL", "PRIVACY_URL"};
    for (int i = 0; i < 3; ++i) {
        const auto text = textValue(*dictionary, QLatin1String(keys[i]));
        if (!text)
            return std::unexpected(QLatin1String(keys[i]) +
                                   QStringLiteral(" key was not found in Config.plist"));
        texts[i] = *text;
    }
    QUrl* const fields[3] = {&config.API_BASE_URL, &config.TERMS_URL, &config.PRIVACY_URL};
    for (int i = 0; i < 3; ++i) {
        const auto url = absoluteURL(texts[i]);
        if (!url)
            return std::unexpected(QStringLiteral("Invalid URL for ") + QLatin1String(keys[i]) +
                                   QStringLiteral(" in Config.plist"));
        *fields[i] = *url;
    }

    // The usage-event collector is optional: absent or empty means events stay on the device.
    if (const auto text = textValue(*dictionary, QStringLiteral("ANALYTICS_URL"));
        text && !text->isEmpty()) {
        // An ANALYTICS_URL that is present but not absolute is fatal rather than ignored.
        const auto url = absoluteURL(*text);
        if (!url)
            return std::unexpected(QStringLiteral("Invalid URL for ANALYTICS_URL in Config.plist"));
        config.ANALYTICS_URL = *url;
    }
    return config;
}

QString Config::userPlistPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("pellora/Config.plist"));
}

void Config::setService(const QUrl& service) {
    QMutexLocker lock(&serviceMutex);
    serviceOverride = service;
}

const Config& Config::shared() {
    // A function-local static is built once, and concurrent first callers wait for it.
    static const Config instance = [] {
        const auto path =
            Bundle::pathForResource(QStringLiteral("Config"), QStringLiteral("plist"));
        QUrl service;
        {
            QMutexLocker lock(&serviceMutex);
            service = serviceOverride;
        }
        // The override is read only here, so a setService call after the first shared() no longer
        // changes the record.
        auto config = load(path.value_or(QString()), userPlistPath(), service);
        if (!config)
            qFatal("%s", qPrintable(config.error()));
        return *std::move(config);
    }();
    return instance;
}
