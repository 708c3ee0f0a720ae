#include "navigation/Route.h"

#include <QtGlobal>

namespace Routes {

QString title(Route route) {
    switch (route) {
    case Route::swap:
    case Route::result:
        return {};
    case Route::targetPicker:
        return qtTrId("swapTarget");
    case Route::sourcePicker:
        return qtTrId("sourceFace");
    case Route::settings:
        return qtTrId("settings");
    case Route::history:
        return qtTrId("swapHistory");
    }
    return {};
}

} // namespace Routes
