#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The six destinations of the main shell. `result` is pushed onto the navigation stack; the
// pickers, the settings and the history are shown as the one sheet; `swap` is the stack's root
// (the home screen) and never pushed.
namespace Routes {
Q_NAMESPACE
QML_NAMED_ELEMENT(Route)

enum class Route { swap, result, targetPicker, sourcePicker, settings, history };
Q_ENUM_NS(Route)

// The same routes under keys QML can reach (it sees no lower-case enum keys): `Route.History`.
enum class Key { Swap, Result, TargetPicker, SourcePicker, Settings, History };
Q_ENUM_NS(Key)

// The route's localised title; empty for `swap` and `result`.
QString title(Route route);

static_assert(int(Key::Swap) == int(Route::swap) && int(Key::Result) == int(Route::result) &&
              int(Key::TargetPicker) == int(Route::targetPicker) &&
              int(Key::SourcePicker) == int(Route::sourcePicker) &&
              int(Key::Settings) == int(Route::settings) && int(Key::History) == int(Route::history));

} // namespace Routes

using Route = Routes::Route;
