#pragma once

#include <QByteArray>
#include <QVariantMap>
#include <optional>

// Parses a property list (XML or binary) whose top level is a dictionary. Values become
// QString, bool, qint64, double, QByteArray, QDateTime, QVariantList and QVariantMap.
// Anything else (a parse error, an array or a scalar at the top) gives nothing.
std::optional<QVariantMap> parsePropertyListDictionary(const QByteArray& bytes);
