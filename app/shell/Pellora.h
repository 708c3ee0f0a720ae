#pragma once

#include "shell/AppCoordinator.h"
#include "shell/SettingsModel.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The application's entry object: owns the settings model from creation and the coordinator
// from its first use, and runs the start-up sequence once when the root view comes up.
class Pellora : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by main()")
    Q_PROPERTY(SettingsModel* settings READ settings CONSTANT)
    Q_PROPERTY(AppCoordinator* coordinator READ coordinator CONSTANT)

public:
    explicit Pellora(QObject* parent = nullptr);

    SettingsModel* settings() const { return m_settings; }
    AppCoordinator* coordinator();

    // Starts the start-up sequence; later calls do nothing.
    Q_INVOKABLE void start();

private:
    SettingsModel* m_settings;
    AppCoordinator* m_coordinator = nullptr;
    bool m_started = false;
};
