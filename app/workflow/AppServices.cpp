/*
 * Each accessor returns the injected object when its pointer is set, else the shared instance, so
 * callers always get a reference. The pointers are not owned: an injected object must outlive
 * every use.
 */
#include "workflow/AppServices.h"

#include "errors/DialogManager.h"
#include "events/EventManager.h"
#include "service/NetworkManager.h"
#include "service/SwapAPI.h"
#include "storage/FSManager.h"

SwapAPI& AppServices::swapAPI() const {
    return api ? *api : SwapAPI::shared();
}

NetworkManager& AppServices::networkManager() const {
    return network ? *network : NetworkManager::shared();
}

FSManager& AppServices::fsManager() const {
    return files ? *files : FSManager::shared();
}

DialogManager& AppServices::dialogManager() const {
    return dialogs ? *dialogs : DialogManager::shared();
}

EventManager& AppServices::eventManager() const {
    return events ? *events : EventManager::shared();
}
