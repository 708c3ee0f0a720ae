/*
 * Creates the coordinator and the router lazily and runs start-up only once. It hands a
 * command-line file to a media picker once.
 */
#include "shell/Pellora.h"

#include "navigation/Router.h"
#include "screens/home/MediaPickerCoordinator.h"
#include "shell/StartUp.h"

Pellora::Pellora(AppServices services, QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_settings(new SettingsModel(this)) {}

AppCoordinator* Pellora::coordinator() {
    // Built on first request and parented to this object, so every later call returns the same
    // coordinator.
    if (!m_coordinator)
        m_coordinator = new AppCoordinator(m_settings, this);
    return m_coordinator;
}

Router* Pellora::router() {
    if (!m_router)
        m_router = new Router(m_services.dialogManager(), m_services, this);
    return m_router;
}

void Pellora::start() {
    if (m_started)
        return;
    m_started = true;
    startUp(coordinator(), m_services);
}

void Pellora::openFileIn(QObject* swapModel) {
    if (m_fileToOpen.isEmpty() || !swapModel)
        return;
    // Clearing the stored file first means a second call finds it empty and returns.
    const QUrl file = std::exchange(m_fileToOpen, QUrl());
    // Lives with the entry: the load finishes on a worker thread after this returns.
    auto* coordinator =
        new MediaPickerCoordinator(swapModel, MediaContent::Destination::Target, m_services, this);
    coordinator->didFinishPicking({file});
}
