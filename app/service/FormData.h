#pragma once

#include "errors/AppError.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <expected>

// A multipart/form-data body with its own random boundary (an upper-case UUID). Each form holds
// either text fields or one file, and ends with the closing delimiter.
class FormData {
public:
    FormData();

    QByteArray data;
    QString boundary;

    FormData& addFields(const QVariantMap& fields);
    // Fails with unknown("Failed to obtain content data from <url>"), sizeLimitExceeded(MiB) or
    // notSupportedType(extension); on failure the form is unchanged. The size is checked before
    // anything is read.
    std::expected<void, AppError> addFile(const QUrl& fileURL, qint64 maxSize);
};
