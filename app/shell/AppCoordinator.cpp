#include "shell/AppCoordinator.h"

AppCoordinator::AppCoordinator(SettingsModel* settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings) {}

void AppCoordinator::updateCurrentView() {
    setCurrentView(m_settings->isOnboraded() ? AppView::main : AppView::onboarding);
}

void AppCoordinator::finishOnboarding() {
    m_settings->setIsOnboraded(true);
    updateCurrentView();
}

void AppCoordinator::setCurrentView(AppView view) {
    if (m_currentView == view)
        return;
    m_currentView = view;
    emit currentViewChanged();
}

QString AppCoordinator::currentViewName() const {
    switch (m_currentView) {
    case AppView::main:
        return QStringLiteral("main");
    case AppView::onboarding:
        return QStringLiteral("onboarding");
    case AppView::splash:
        break;
    }
    return QStringLiteral("splash");
}
