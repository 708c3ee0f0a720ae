#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class Router;
class SwapModel;

// What the settings screen does beyond its switches: the delete confirmation and the two links
// to the outside.
class SettingsActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("navigation/Router.h")
    Q_MOC_INCLUDE("workflow/SwapModel.h")

public:
    explicit SettingsActions(QObject* parent = nullptr);

    // Queues the confirmation; its yes closes the sheet first, then deletes all content. Either
    // object gone by then: nothing is done for it.
    Q_INVOKABLE void confirmDeleteContent(Router* router, SwapModel* swapModel);
    // Open the configured pages in the default browser.
    Q_INVOKABLE void openPrivacy();
    Q_INVOKABLE void openTerms();
};
