#pragma once

#include <QStringList>

// The files of the application package the screens cannot do without: the logo and the three
// videos. Returns the missing ones (empty when all are there).
QStringList missingPackagedAssets();
// Stops the program with a clear message when one is missing: that is a packaging fault.
void requirePackagedAssets();
