#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The six destinations of the main shell. `Result` is pushed onto the navigation stack; the
// pickers, the settings and the history are shown as the one sheet; `Swap` is the stack's root
// (the home screen) and never pushed.
namespace Routes {
Q_NAMESPACE
QML_NAMED_ELEMENT(Route)

enum class Route { Swap, Result, TargetPicker, SourcePicker, Settings, History };
Q_ENUM_NS(Route)

// The route's localised title; empty for `Swap` and `Result`.
QString title(Route route);

} // namespace Routes

using Route = Routes::Route;
