/*
 * Actions for the settings screen. confirmDeleteContent queues a confirmation dialog whose accept
 * handler closes the router's sheet and then deletes all content. The two open methods pass
 * configured URLs to the desktop's URL handler.
 */
#include "screens/settings/SettingsActions.h"

#include "errors/Dialog.h"
#include "errors/DialogManager.h"
#include "navigation/Router.h"
#include "shell/Config.h"
#include "workflow/SwapModel.h"

#include <QDesktopServices>
#include <QPointer>

SettingsActions::SettingsActions(QObject* parent)
    : QObject(parent) {}

void SettingsActions::confirmDeleteContent(Router* router, SwapModel* swapModel) {
    DialogManager::shared().append(Dialog::confirm(
        qtTrId("deleteContentConfirmation"),
        [router = QPointer<Router>(router), swapModel = QPointer<SwapModel>(swapModel)] {
            if (router)
                router->setSheet(std::nullopt);
            if (swapModel)
                swapModel->deleteAllContent();
        }));
}

void SettingsActions::openPrivacy() {
    QDesktopServices::openUrl(Config::shared().PRIVACY_URL);
}

void SettingsActions::openTerms() {
    QDesktopServices::openUrl(Config::shared().TERMS_URL);
}
