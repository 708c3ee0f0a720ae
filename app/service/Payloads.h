#pragma once

#include <QList>
#include <QString>

// Reply payloads of the face-swap service. Decoding is strict: a missing or mistyped member
// is a decoding failure.

struct FaceData {
    QString path; // "path"
    bool operator==(const FaceData&) const = default;
};

struct FaceListResponse {
    QList<FaceData> data; // "data"
    bool operator==(const FaceListResponse&) const = default;
};

struct TaskDTO {
    qint64 id = 0; // "task_id"
    bool operator==(const TaskDTO&) const = default;
};

struct TaskStatusDTO {
    QString status; // "status"
    bool operator==(const TaskStatusDTO&) const = default;
};

struct APIErrorResponse {
    QString text; // "text"
    bool operator==(const APIErrorResponse&) const = default;
};

struct TokenResponse {
    QString text; // "text"
    bool operator==(const TokenResponse&) const = default;
};
