#pragma once

class EventManager;
class FSManager;
class SwapAPI;

// What the workflow talks to: the service operations, the history store and the usage events.
// A field left null means the shared instance, reached on first use; tests hand in their own
// (a local server, a temporary folder).
struct WorkflowServices {
    SwapAPI* api = nullptr;
    FSManager* files = nullptr;
    EventManager* events = nullptr;

    SwapAPI& swapAPI() const;
    FSManager& fsManager() const;
    EventManager& eventManager() const;
};
