#include "shell/Config.h"

#include "platform/Bundle.h"
#include "platform/PropertyList.h"

#include <QFile>
#include <QtGlobal>

namespace {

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

} // namespace

std::expected<Config, QString> Config::load(const QString& plistPath) {
    Config config;
    config.ANALYTICS_API_KEY = QStringLiteral(PELLORA_ANALYTICS_API_KEY);

    QFile file(plistPath);
    if (plistPath.isEmpty() || !file.exists())
        return std::unexpected(QStringLiteral("Config.plist file was not found"));
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(QStringLiteral("Failed to read Config.plist data"));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::unexpected(QStringLiteral("Failed to read Config.plist data"));

    const auto dictionary = parsePropertyListDictionary(bytes);
    if (!dictionary)
        return std::unexpected(QStringLiteral("Failed to deserialize Config.plist"));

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
        const auto url = absoluteURL(*text);
        if (!url)
            return std::unexpected(QStringLiteral("Invalid URL for ANALYTICS_URL in Config.plist"));
        config.ANALYTICS_URL = *url;
    }
    return config;
}

const Config& Config::shared() {
    // A function-local static is built once, and concurrent first callers wait for it.
    static const Config instance = [] {
        const auto path =
            Bundle::pathForResource(QStringLiteral("Config"), QStringLiteral("plist"));
        auto config = load(path.value_or(QString()));
        if (!config)
            qFatal("%s", qPrintable(config.error()));
        return *std::move(config);
    }();
    return instance;
}
