#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// A swap the service has accepted: its task id, the history folder that holds its files, and
// its kind. Kept under "pending_task" in the user-defaults store while it runs, so that it
// survives a restart.
struct SwapTask {
    enum class TaskType { ImageToImage, ImageToVideo };

    qint64 id = 0;
    QString folderName;
    TaskType taskType = TaskType::ImageToImage;

    bool operator==(const SwapTask&) const = default;

    // "ImageToImage" / "ImageToVideo".
    static QString rawValue(TaskType type);
    static std::optional<TaskType> taskTypeFromRaw(const QString& text);

    // One compact JSON object {"id": number, "folderName": string, "taskType": string}.
    QByteArray toJson() const;
    // Strict: malformed JSON, a missing or mistyped member or an unknown type gives nothing.
    static std::optional<SwapTask> fromJson(const QByteArray& json);

    // Stores the task's JSON bytes under "pending_task", replacing what was there.
    static const SwapTask& savePendingTask(const SwapTask& task);
    // The stored task; nothing when absent or unreadable (an unreadable value stays in place).
    static std::optional<SwapTask> loadPendingTask();
    // Removes "pending_task".
    static void removePendingTask();
};
