#pragma once

#include <chrono>

class DialogManager;
class EventManager;
class FSManager;
class NetworkManager;
class SwapAPI;

// What the start-up sequence and the workflow talk to: the service operations and their
// transport, the history store, the dialog queue and the usage events, and how long they wait. A
// field left null means the shared instance, reached on first use; the times are the app's own
// (the app changes nothing; tests hand in their own: a local server, a temporary folder, shorter
// waits).
struct AppServices {
    SwapAPI* api = nullptr;
    NetworkManager* network = nullptr;
    FSManager* files = nullptr;
    DialogManager* dialogs = nullptr;
    EventManager* events = nullptr;

    // The shortest time between the start of the start-up sequence and the coordinator's
    // decision.
    std::chrono::milliseconds splashMinimum{2920};
    // Between status checks of a photo swap and of a video swap.
    std::chrono::milliseconds imagePolling{5000};
    std::chrono::milliseconds videoPolling{10000};

    SwapAPI& swapAPI() const;
    NetworkManager& networkManager() const;
    FSManager& fsManager() const;
    DialogManager& dialogManager() const;
    EventManager& eventManager() const;
};
