/*
 * Maps the stored onboarding flag to the visible view, and notifies QML only when the view really
 * changes.
 */
#include "shell/AppCoordinator.h"

AppCoordinator::AppCoordinator(SettingsModel* settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings) {}

void AppCoordinator::updateCurrentView() {
    setCurrentView(m_settings->isOnboraded() ? AppView::Main : AppView::Onboarding);
}

void AppCoordinator::finishOnboarding() {
    m_settings->setIsOnboraded(true);
    updateCurrentView();
}

void AppCoordinator::setCurrentView(AppView view) {
    // Without this guard, a repeated updateCurrentView would re-emit currentViewChanged for the
    // same view.
    if (m_currentView == view)
        return;
    m_currentView = view;
    emit currentViewChanged();
}
