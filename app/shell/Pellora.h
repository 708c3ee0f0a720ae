#pragma once

#include "shell/AppCoordinator.h"
#include "shell/SettingsModel.h"

#include <QObject>
#include <QUrl>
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

    // A file given on the command line ("Open with" of a file manager), picked as the swap
    // target once the main shell is up, as if it had been chosen in the picker.
    void setFileToOpen(const QUrl& file) { m_fileToOpen = file; }
    QUrl fileToOpen() const { return m_fileToOpen; }
    // Picks the file for `swapModel` (a MediaPickerDelegate); only the first call does.
    Q_INVOKABLE void openFileIn(QObject* swapModel);

private:
    SettingsModel* m_settings;
    AppCoordinator* m_coordinator = nullptr;
    bool m_started = false;
    QUrl m_fileToOpen;
};
