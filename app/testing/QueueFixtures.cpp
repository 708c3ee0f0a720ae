/*
 * Turns QML calls into entries on the shared DialogManager and InteractionManager queues, wrapping
 * QML functions as C++ callbacks.
 */
#include "testing/QueueFixtures.h"

#include "errors/AppError.h"
#include "errors/DialogManager.h"
#include "navigation/InteractionManager.h"

namespace {

std::function<void()> callback(const QJSValue& function) {
    // Anything not callable, such as undefined, becomes an empty std::function rather than a
    // wrapper that calls nothing.
    if (!function.isCallable())
        return {};
    return [function]() mutable { function.call(); };
}

} // namespace

void QueueFixtures::appendError(const QString& errorCase) {
    // Any name not matched below keeps this unknown error; names are compared exactly, case
    // included.
    AppError error = AppError::unknown(QStringLiteral("gallery"));
    if (errorCase == u"faceNotFound")
        error = AppError::faceNotFound();
    else if (errorCase == u"noResponse")
        error = AppError::noResponse();
    else if (errorCase == u"sizeLimitExceeded")
        error = AppError::sizeLimitExceeded(30);
    DialogManager::shared().append(Dialog::error(error));
}

void QueueFixtures::appendSuccess(const QString& text) {
    DialogManager::shared().append(Dialog::success(text));
}

void QueueFixtures::appendConfirm(const QString& question, const QJSValue& action) {
    DialogManager::shared().append(Dialog::confirm(question, callback(action)));
}

void QueueFixtures::appendPreloader(const QStringList& messages, bool withLogo,
                                    const QJSValue& cancel) {
    InteractionManager::shared().append(Preloader(messages, withLogo, callback(cancel)));
}

void QueueFixtures::removeFrontPreloader() {
    InteractionManager::shared().removeAll(InteractionManager::shared().front());
}

void QueueFixtures::clear() {
    // Dialogs are dismissed one at a time until the queue reports empty, while the preloader queue
    // is emptied in one call.
    while (!DialogManager::shared().isEmpty())
        DialogManager::shared().dismiss();
    InteractionManager::shared().clear();
}
