#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// A picked medium. The workflow passes plain file addresses around and only needs the side a
// picked file is for.
namespace MediaContent {
Q_NAMESPACE
QML_ELEMENT

// `Source`: the photo whose face is used; `Target`: the photo or video that receives it.
enum class Destination { Source, Target };
Q_ENUM_NS(Destination)

} // namespace MediaContent
