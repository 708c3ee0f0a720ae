#include "shell/Pellora.h"

#include "screens/home/MediaPickerCoordinator.h"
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

void Pellora::openFileIn(QObject* swapModel) {
    if (m_fileToOpen.isEmpty() || !swapModel)
        return;
    const QUrl file = std::exchange(m_fileToOpen, QUrl());
    // Lives with the entry: the load finishes on a worker thread after this returns.
    auto* coordinator =
        new MediaPickerCoordinator(swapModel, MediaContent::Destination::Target, {}, this);
    coordinator->didFinishPicking({file});
}
