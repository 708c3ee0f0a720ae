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

// The route's localised title; empty for `swap` and `result`.
QString title(Route route);
// The route's identity as the sheet presentation sees it: its title.
QString id(Route route);

} // namespace Routes

using Route = Routes::Route;
