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

// The same sides under keys QML can reach (it sees no lower-case enum keys):
// `MediaContent.Target`.
enum class Key { Source, Target };
Q_ENUM_NS(Key)

static_assert(int(Key::Source) == int(Destination::source) &&
              int(Key::Target) == int(Destination::target));

} // namespace MediaContent
