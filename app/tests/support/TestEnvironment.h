#pragma once

#include <QString>

// The names, folders and settings every test program runs under, so that nothing a test
// writes reaches the user's own files.
namespace TestEnvironment {

// Organisation "PelloraTests" and this program's name; with `testMode`, the standard folders
// under ~/.qttest instead of the user's.
void name(const QString& applicationName, bool testMode = true);

// QSettings of this program as INI files in `folder` instead of the user's configuration.
void redirectSettings(const QString& folder);

} // namespace TestEnvironment
