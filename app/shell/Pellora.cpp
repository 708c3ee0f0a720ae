#include "shell/Pellora.h"

#include "shell/StartUp.h"

Pellora::Pellora(QObject* parent)
    : QObject(parent)
    , m_settings(new SettingsModel(this)) {}

AppCoordinator* Pellora::coordinator() {
    if (!m_coordinator)
        m_coordinator = new AppCoordinator(m_settings, this);
    return m_coordinator;
}

void Pellora::start() {
    if (m_started)
        return;
    m_started = true;
    startUp(coordinator());
}
