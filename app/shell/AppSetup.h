#pragma once

class QCoreApplication;

// The start every program that shows the app's screens shares (the app, the gallery, the
// benches, the window and QML tests): the media backend, the texts, the packaged fonts and
// assets, and quiet media libraries. Call once, right after the application object exists and
// before the first QML engine. A package without its fonts or assets stops the program with a
// message naming what is missing.
namespace AppSetup {
void prepare(QCoreApplication& application);
}
