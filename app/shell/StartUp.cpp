#include "shell/StartUp.h"

#include "errors/AppError.h"
#include "errors/Dialog.h"
#include "errors/DialogManager.h"
#include "events/EventManager.h"
#include "platform/AnalyticsClient.h"
#include "service/NetworkManager.h"
#include "service/SwapAPI.h"
#include "shell/AppCoordinator.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>
#include <algorithm>

QCoro::Task<void> startUp(AppCoordinator* coordinator, AppServices services) {
    // Monotonic: a change of the wall clock must not shorten or stretch the
    // splash.
    QElapsedTimer clock;
    clock.start();
    const QPointer<AppCoordinator> guard(coordinator);

    const auto token = co_await services.swapAPI().generateToken();
    if (token) {
        services.networkManager().setCommonHeaders({{QStringLiteral("token"), *token}});
    } else {
        // The app goes on without a token; the box waits in the queue until the
        // main shell can show it.
        const QString caught = token.error().description();
        services.eventManager().analytics().track(QStringLiteral("ERROR"),
                                                  QVariantMap{{QStringLiteral("error"), caught}});
        services.dialogManager().append(Dialog::error(AppError::authenticationFailed(caught)));
    }

    if (!guard)
        co_return;
    const auto elapsed = std::chrono::nanoseconds(clock.nsecsElapsed());
    const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(
        std::max(std::chrono::nanoseconds(services.splashMinimum) - elapsed, std::chrono::nanoseconds(0)));
    // Precise: a coarse timer may fire a little early, and the floor is a floor.
    QTimer::singleShot(remaining, Qt::PreciseTimer, coordinator,
                       [coordinator] { coordinator->updateCurrentView(); });
}
