#pragma once

#include "shell/SettingsModel.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

// Decides which top-level view is on screen: the splash first, then the onboarding pages on a
// first launch or the main shell; finishing the onboarding moves to the main shell for good.
class AppCoordinator : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the Pellora entry object")
    Q_PROPERTY(SettingsModel* settings READ settings CONSTANT)
    Q_PROPERTY(AppView currentView READ currentView NOTIFY currentViewChanged)

public:
    enum class AppView { Splash, Main, Onboarding };
    Q_ENUM(AppView)

    explicit AppCoordinator(SettingsModel* settings, QObject* parent = nullptr);

    SettingsModel* settings() const { return m_settings; }
    AppView currentView() const { return m_currentView; }

    // Main when the onboarding flag is set, Onboarding otherwise.
    Q_INVOKABLE void updateCurrentView();
    // Persists the flag first, then shows the main shell.
    Q_INVOKABLE void finishOnboarding();

signals:
    void currentViewChanged();

private:
    void setCurrentView(AppView view);

    SettingsModel* m_settings;
    AppView m_currentView = AppView::Splash;
};
