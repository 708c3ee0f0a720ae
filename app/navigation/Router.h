#pragma once

#include "navigation/Route.h"
#include "workflow/AppServices.h"

#include <QList>
#include <QObject>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <optional>

class DialogManager;
class SettingsModel;
class SwapModel;

// The navigation state of the main shell: the stack above the home screen (`path`) and the one
// sheet over it (`sheet`). Owns the workflow model and a settings model of its own, so every
// screen reached through it works on the same objects. Main thread only.
class Router : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("shell/SettingsModel.h")
    Q_MOC_INCLUDE("workflow/SwapModel.h")
    // The stack as route numbers; the view's back navigation writes it.
    Q_PROPERTY(QVariantList path READ pathVariant WRITE setPathVariant NOTIFY pathChanged)
    // The sheet's route number; undefined when no sheet is up. Assigning presents or dismisses.
    Q_PROPERTY(QVariant sheet READ sheetVariant WRITE setSheetVariant NOTIFY sheetChanged)
    Q_PROPERTY(SwapModel* swapModel READ swapModel CONSTANT)
    Q_PROPERTY(SettingsModel* settingsModel READ settingsModel CONSTANT)

public:
    using Route = ::Route;

    // Over the shared dialog queue and services (the shell creates it this way).
    explicit Router(QObject* parent = nullptr);
    explicit Router(DialogManager& dialogManager, QObject* parent = nullptr);
    Router(DialogManager& dialogManager, AppServices services, QObject* parent = nullptr);

    const QList<Route>& path() const { return m_path; }
    void setPath(QList<Route> path);
    // Pushing onto the stack.
    void appendToPath(Route route);
    // Back navigation, as the platform's back button does it: removes the top of `path`. False
    // when only the home screen is left.
    Q_INVOKABLE bool pop();

    const std::optional<Route>& sheet() const { return m_sheet; }
    // A route presents it as the sheet (replacing one that is up); nothing dismisses it.
    void setSheet(std::optional<Route> sheet);

    SwapModel* swapModel() const { return m_swapModel; }
    SettingsModel* settingsModel() const { return m_settingsModel; }

    // Shows a finished swap (the model announces its own): the model's result becomes
    // (origin, result), the sheet closes and the result screen is pushed.
    Q_INVOKABLE void showResult(const QUrl& origin, const QUrl& result);
    // A route's localised title, for the sheet's bar.
    Q_INVOKABLE QString title(Route route) const { return Routes::title(route); }

    QVariantList pathVariant() const;
    void setPathVariant(const QVariantList& path);
    QVariant sheetVariant() const;
    void setSheetVariant(const QVariant& sheet);

signals:
    void pathChanged();
    void sheetChanged();

private:
    QList<Route> m_path;
    std::optional<Route> m_sheet;
    SettingsModel* m_settingsModel;
    SwapModel* m_swapModel;
};
