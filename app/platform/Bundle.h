#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

// The application package ("main bundle"): the folder "Pellora.bundle" beside the executable (a
// build folder) or under share/pellora (an installed program), holding "Config.plist" and
// "Info.plist".
class Bundle {
public:
    // The package folder. PELLORA_BUNDLE_DIR, when set, points at a package elsewhere: the tests
    // run from their own folder and use the package that the build writes.
    static QString directory();
    // Overrides the folder for this process; an empty text goes back to the default.
    static void setDirectory(const QString& directory);

    // The path of the resource "<name>.<type>" in the package, if there is such a file.
    static std::optional<QString> pathForResource(const QString& name, const QString& type);

    // "Info.plist" of the package as a dictionary; absent when missing or unreadable.
    static std::optional<QVariantMap> infoDictionary();
};
