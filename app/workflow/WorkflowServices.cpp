/*
 * Each accessor returns the injected object when its pointer is set, and otherwise that type's
 * shared instance, checked on every call.
 */
#include "workflow/WorkflowServices.h"

#include "events/EventManager.h"
#include "service/SwapAPI.h"
#include "storage/FSManager.h"

SwapAPI& WorkflowServices::swapAPI() const {
    return api ? *api : SwapAPI::shared();
}

FSManager& WorkflowServices::fsManager() const {
    return files ? *files : FSManager::shared();
}

EventManager& WorkflowServices::eventManager() const {
    return events ? *events : EventManager::shared();
}
