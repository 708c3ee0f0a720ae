/*
 * Gives each route the localised title for the sheet's bar, and an empty text for the two routes
 * that have none.
 */
#include "navigation/Route.h"

#include <QtGlobal>

namespace Routes {

QString title(Route route) {
    switch (route) {
    case Route::Swap:
    case Route::Result:
        return {};
    case Route::TargetPicker:
        return qtTrId("swapTarget");
    case Route::SourcePicker:
        return qtTrId("sourceFace");
    case Route::Settings:
        return qtTrId("settings");
    case Route::History:
        return qtTrId("swapHistory");
    }
    // Reached only for a value that is no enumerator, such as a cast integer.
    return {};
}

} // namespace Routes
