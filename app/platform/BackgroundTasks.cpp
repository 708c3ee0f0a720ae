#include "platform/BackgroundTasks.h"

#include "platform/DesktopBackgroundTasks.h"

#include <atomic>

namespace {
std::atomic<BackgroundTasks*> installed{nullptr};
}

BackgroundTasks& BackgroundTasks::shared() {
    if (BackgroundTasks* tasks = installed.load())
        return *tasks;
    static DesktopBackgroundTasks desktop;
    return desktop;
}

void BackgroundTasks::setShared(BackgroundTasks* tasks) {
    installed.store(tasks);
}
