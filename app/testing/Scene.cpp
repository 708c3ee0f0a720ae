/*
 * Reads both environment variables once at construction; an unset variable, an unreadable file or
 * invalid JSON leaves the config map empty.
 */
#include "testing/Scene.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

Scene::Scene(QObject* parent)
    : QObject(parent)
    , m_shot(qEnvironmentVariable("PELLORA_SHOT")) {
    QFile file(qEnvironmentVariable("PELLORA_SCENE_CONFIG"));
    if (!file.fileName().isEmpty() && file.open(QIODevice::ReadOnly))
        m_config = QJsonDocument::fromJson(file.readAll()).object().toVariantMap();
}
