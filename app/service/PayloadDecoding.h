#pragma once

#include "service/Payloads.h"

#include <QByteArray>
#include <QString>
#include <expected>

// Strict JSON decoding of the service's reply payloads: the body must be a JSON object holding
// every listed member with its JSON type; other members are ignored. The error is a readable
// description of what did not decode.
template <class T> std::expected<T, QString> decodeJSON(const QByteArray& body);

template <> std::expected<FaceData, QString> decodeJSON<FaceData>(const QByteArray& body);
template <>
std::expected<FaceListResponse, QString> decodeJSON<FaceListResponse>(const QByteArray& body);
template <> std::expected<TaskDTO, QString> decodeJSON<TaskDTO>(const QByteArray& body);
template <> std::expected<TaskStatusDTO, QString> decodeJSON<TaskStatusDTO>(const QByteArray& body);
template <>
std::expected<APIErrorResponse, QString> decodeJSON<APIErrorResponse>(const QByteArray& body);
template <> std::expected<TokenResponse, QString> decodeJSON<TokenResponse>(const QByteArray& body);
