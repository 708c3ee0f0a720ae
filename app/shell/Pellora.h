#pragma once

#include "shell/AppCoordinator.h"
#include "shell/SettingsModel.h"
#include "workflow/AppServices.h"

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class Router;

// The application's entry object: owns the settings model from creation and the coordinator
// and the main shell's router from their first use, and runs the start-up sequence once when the
// root view comes up. Everything it makes works on the services it was given (a test's own, or
// the app's by default): the root view reaches them only through it.
class Pellora : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by main()")
    Q_MOC_INCLUDE("navigation/Router.h")
    Q_PROPERTY(SettingsModel* settings READ settings CONSTANT)
    Q_PROPERTY(AppCoordinator* coordinator READ coordinator CONSTANT)
    Q_PROPERTY(Router* router READ router CONSTANT)

public:
    explicit Pellora(AppServices services = {}, QObject* parent = nullptr);

    SettingsModel* settings() const { return m_settings; }
    AppCoordinator* coordinator();
    // The main shell's navigation and, through it, the workflow.
    Router* router();

    // Starts the start-up sequence; later calls do nothing.
    Q_INVOKABLE void start();

    // A file given on the command line ("Open with" of a file manager), picked as the swap
    // target once the main shell is up, as if it had been chosen in the picker.
    void setFileToOpen(const QUrl& file) { m_fileToOpen = file; }
    QUrl fileToOpen() const { return m_fileToOpen; }
    // Picks the file for `swapModel` (a MediaPickerDelegate); only the first call does.
    Q_INVOKABLE void openFileIn(QObject* swapModel);

private:
    AppServices m_services;
    SettingsModel* m_settings;
    AppCoordinator* m_coordinator = nullptr;
    Router* m_router = nullptr;
    bool m_started = false;
    QUrl m_fileToOpen;
};
