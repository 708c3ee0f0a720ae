#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// What a screenshot scene is handed by scripts/screenshots.sh: its inputs, a JSON object in the
// file PELLORA_SCENE_CONFIG names (faces, pictures, folders), and the picture to write, the path
// in PELLORA_SHOT. Both are empty anywhere else.
class Scene : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QVariantMap config READ config CONSTANT)
    Q_PROPERTY(QString shot READ shot CONSTANT)

public:
    explicit Scene(QObject* parent = nullptr);

    QVariantMap config() const { return m_config; }
    QString shot() const { return m_shot; }

private:
    QVariantMap m_config;
    QString m_shot;
};
