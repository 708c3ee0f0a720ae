#pragma once

class DialogManager;
class EventManager;
class FSManager;
class NetworkManager;
class SwapAPI;

// What the start-up sequence and the workflow talk to: the service operations and their
// transport, the history store, the dialog queue and the usage events. A field left null means
// the shared instance, reached on first use (the app leaves them all null; tests hand in their
// own: a local server, a temporary folder).
struct AppServices {
    SwapAPI* api = nullptr;
    NetworkManager* network = nullptr;
    FSManager* files = nullptr;
    DialogManager* dialogs = nullptr;
    EventManager* events = nullptr;

    SwapAPI& swapAPI() const;
    NetworkManager& networkManager() const;
    FSManager& fsManager() const;
    DialogManager& dialogManager() const;
    EventManager& eventManager() const;
};
