/*
 * The process-wide grants come from a desktop instance created on first use.
 */
#include "platform/BackgroundTasks.h"

#include "platform/DesktopBackgroundTasks.h"

BackgroundTasks& BackgroundTasks::shared() {
    static DesktopBackgroundTasks desktop;
    return desktop;
}
