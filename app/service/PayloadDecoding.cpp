/*
 * Decodes the service's JSON reply bodies into payload structs, one specialization per type. Each
 * parses the body to a root object with object(), then pulls members through string() or
 * integer(). It stops at the first failure and returns that failure's readable message. Lists
 * reuse faceData for each element.
 */
#include "service/PayloadDecoding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <cmath>
#include <limits>

namespace {

// The two message builders keep the wording uniform. For example, missing("task_id") gives: The
// data couldn't be read because the key "task_id" is missing.
QString missing(const QString& key) {
    return QStringLiteral("The data couldn't be read because the key \"%1\" is missing.").arg(key);
}

QString mistyped(const QString& key, const QString& expected) {
    return QStringLiteral("The data couldn't be read because \"%1\" is not %2.").arg(key, expected);
}

std::expected<QJsonObject, QString> object(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // A parse failure reports Qt's error text and the byte offset where parsing stopped.
    if (error.error != QJsonParseError::NoError)
        return std::unexpected(
            QStringLiteral(
                "The data couldn't be read because it isn't valid JSON (%1 at offset %2).")
                .arg(error.errorString())
                .arg(error.offset));
    // Valid JSON whose top level is an array, number or string fails here, so members are only
    // ever looked up in objects.
    if (!document.isObject())
        return std::unexpected(
            QStringLiteral("The data couldn't be read because it isn't a JSON object."));
    return document.object();
}

std::expected<QString, QString> string(const QJsonObject& object, const QString& key) {
    const auto found = object.constFind(key);
    if (found == object.constEnd())
        return std::unexpected(missing(key));
    // A member that is present but of another JSON type, null included, is reported as mistyped
    // rather than missing.
    if (!found->isString())
        return std::unexpected(mistyped(key, QStringLiteral("a string")));
    return found->toString();
}

std::expected<qint64, QString> integer(const QJsonObject& object, const QString& key) {
    const auto found = object.constFind(key);
    if (found == object.constEnd())
        return std::unexpected(missing(key));
    const double number = found->toDouble(std::numeric_limits<double>::quiet_NaN());
    // Whole numbers only; 42.0 is still 42, 42.5 is no task id.
    if (!found->isDouble() || !std::isfinite(number) || std::trunc(number) != number ||
        std::abs(number) > 9007199254740992.0)
        return std::unexpected(mistyped(key, QStringLiteral("an integer")));
    return static_cast<qint64>(number);
}

std::expected<FaceData, QString> faceData(const QJsonObject& object) {
    auto path = string(object, QStringLiteral("path"));
    if (!path)
        return std::unexpected(path.error());
    return FaceData{std::move(*path)};
}

// Shared by the three payloads that hold a single string member; T is built from that string
// alone.
template <class T>
std::expected<T, QString> textPayload(const QByteArray& body, const QString& key) {
    const auto root = object(body);
    if (!root)
        return std::unexpected(root.error());
    auto text = string(*root, key);
    if (!text)
        return std::unexpected(text.error());
    return T{std::move(*text)};
}

} // namespace

template <> std::expected<FaceData, QString> decodeJSON<FaceData>(const QByteArray& body) {
    const auto root = object(body);
    if (!root)
        return std::unexpected(root.error());
    return faceData(*root);
}

template <>
std::expected<FaceListResponse, QString> decodeJSON<FaceListResponse>(const QByteArray& body) {
    const auto root = object(body);
    if (!root)
        return std::unexpected(root.error());
    const auto found = root->constFind(QStringLiteral("data"));
    if (found == root->constEnd())
        return std::unexpected(missing(QStringLiteral("data")));
    if (!found->isArray())
        return std::unexpected(mistyped(QStringLiteral("data"), QStringLiteral("an array")));
    FaceListResponse response;
    const QJsonArray array = found->toArray();
    // Elements are checked in order, and the first bad one fails the whole list. A non-object at
    // index 2 is reported under the key data[2], and a missing path under path. An empty array
    // decodes to an empty list.
    for (qsizetype index = 0; index < array.size(); ++index) {
        const QJsonValue element = array.at(index);
        if (!element.isObject())
            return std::unexpected(
                mistyped(QStringLiteral("data[%1]").arg(index), QStringLiteral("an object")));
        auto face = faceData(element.toObject());
        if (!face)
            return std::unexpected(face.error());
        response.data.append(std::move(*face));
    }
    return response;
}

template <> std::expected<TaskDTO, QString> decodeJSON<TaskDTO>(const QByteArray& body) {
    const auto root = object(body);
    if (!root)
        return std::unexpected(root.error());
    const auto id = integer(*root, QStringLiteral("task_id"));
    if (!id)
        return std::unexpected(id.error());
    return TaskDTO{*id};
}

// TaskStatusDTO reads "status"; APIErrorResponse and TokenResponse both read "text" and differ
// only in type.
template <>
std::expected<TaskStatusDTO, QString> decodeJSON<TaskStatusDTO>(const QByteArray& body) {
    return textPayload<TaskStatusDTO>(body, QStringLiteral("status"));
}

template <>
std::expected<APIErrorResponse, QString> decodeJSON<APIErrorResponse>(const QByteArray& body) {
    return textPayload<APIErrorResponse>(body, QStringLiteral("text"));
}

template <>
std::expected<TokenResponse, QString> decodeJSON<TokenResponse>(const QByteArray& body) {
    return textPayload<TokenResponse>(body, QStringLiteral("text"));
}
