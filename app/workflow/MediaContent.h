#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// A picked medium. The workflow passes plain file addresses around and only needs the side a
// picked file is for.
namespace MediaContent {
Q_NAMESPACE
QML_ELEMENT

// `source`: the photo whose face is used; `target`: the photo or video that receives it.
enum class Destination { source, target };
Q_ENUM_NS(Destination)

} // namespace MediaContent
