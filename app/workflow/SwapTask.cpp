/*
 * Converts a swap task to and from one compact JSON object and keeps it under a single settings
 * key. toJson writes the type as text through rawValue. fromJson checks each member in turn, maps
 * the type text back with taskTypeFromRaw, and returns nothing on the first check that fails.
 * savePendingTask stores toJson's bytes, loadPendingTask reads them back through fromJson, and
 * removePendingTask clears the key.
 */
#include "workflow/SwapTask.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <cmath>

namespace {

const QString pendingTaskKey = QStringLiteral("pending_task");

} // namespace

QString SwapTask::rawValue(TaskType type) {
    return type == TaskType::ImageToVideo ? QStringLiteral("ImageToVideo")
                                          : QStringLiteral("ImageToImage");
}

std::optional<SwapTask::TaskType> SwapTask::taskTypeFromRaw(const QString& text) {
    // Each enum value's text is tried in turn, so the match is exact and case-sensitive:
    // "imagetovideo" gives nothing.
    for (const TaskType type : {TaskType::ImageToImage, TaskType::ImageToVideo}) {
        if (rawValue(type) == text)
            return type;
    }
    return std::nullopt;
}

QByteArray SwapTask::toJson() const {
    const QJsonObject object{
        {QStringLiteral("id"), id},
        {QStringLiteral("folderName"), folderName},
        {QStringLiteral("taskType"), rawValue(taskType)},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<SwapTask> SwapTask::fromJson(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

    // An integer id: a whole number that fits, not 4.5 or "42".
    const QJsonValue id = object.value(QStringLiteral("id"));
    const double number = id.toDouble();
    if (!id.isDouble() || std::trunc(number) != number || std::abs(number) > 9007199254740992.0)
        return std::nullopt;
    const QJsonValue folderName = object.value(QStringLiteral("folderName"));
    if (!folderName.isString())
        return std::nullopt;
    const QJsonValue taskType = object.value(QStringLiteral("taskType"));
    // A taskType that is not a string, such as 1, gives nothing without any lookup.
    const auto type = taskType.isString() ? taskTypeFromRaw(taskType.toString()) : std::nullopt;
    if (!type)
        return std::nullopt;
    return SwapTask{qint64(number), folderName.toString(), *type};
}

const SwapTask& SwapTask::savePendingTask(const SwapTask& task) {
    QSettings settings;
    settings.setValue(pendingTaskKey, task.toJson());
    return task;
}

std::optional<SwapTask> SwapTask::loadPendingTask() {
    const QVariant stored = QSettings().value(pendingTaskKey);
    if (!stored.isValid())
        return std::nullopt;
    return fromJson(stored.toByteArray());
}

void SwapTask::removePendingTask() {
    QSettings().remove(pendingTaskKey);
}
