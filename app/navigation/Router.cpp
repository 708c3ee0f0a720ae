/*
 * Holds the shell's navigation stack and sheet, and passes them to QML as plain route numbers.
 * setPath and setSheet emit only on a real change, while appendToPath and pop always emit.
 * showResult is wired to the swap model's finish signal: it closes the sheet and pushes the result
 * screen. Numbers coming from QML go through routeFrom, so unknown values never reach the stack or
 * the sheet.
 */
#include "navigation/Router.h"

#include "errors/DialogManager.h"
#include "shell/SettingsModel.h"
#include "workflow/SwapModel.h"

#include <QMetaEnum>

namespace {

std::optional<Route> routeFrom(const QVariant& value) {
    // An undefined or null value, which is how QML dismisses the sheet, becomes no route.
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    bool ok = false;
    const int number = value.toInt(&ok);
    // valueToKey returns null for a number that is no enumerator (9, for example), so that number
    // is rejected instead of being cast.
    if (!ok || !QMetaEnum::fromType<Route>().valueToKey(number))
        return std::nullopt;
    return Route(number);
}

} // namespace

Router::Router(QObject* parent)
    : Router(DialogManager::shared(), AppServices(), parent) {}

Router::Router(DialogManager& dialogManager, QObject* parent)
    : Router(dialogManager, AppServices(), parent) {}

Router::Router(DialogManager& dialogManager, AppServices services, QObject* parent)
    : QObject(parent)
    , m_settingsModel(new SettingsModel(this))
    , m_swapModel(new SwapModel(m_settingsModel, dialogManager, services, this)) {
    connect(m_swapModel, &SwapModel::swapFinished, this, &Router::showResult);
}

void Router::setPath(QList<Route> path) {
    if (m_path == path)
        return;
    m_path = std::move(path);
    emit pathChanged();
}

void Router::appendToPath(Route route) {
    m_path.append(route);
    emit pathChanged();
}

bool Router::pop() {
    if (m_path.isEmpty())
        return false;
    m_path.removeLast();
    emit pathChanged();
    return true;
}

void Router::setSheet(std::optional<Route> sheet) {
    if (m_sheet == sheet)
        return;
    m_sheet = sheet;
    emit sheetChanged();
}

void Router::showResult(const QUrl& origin, const QUrl& result) {
    m_swapModel->setSwapResult(std::pair(origin, result));
    setSheet(std::nullopt);
    appendToPath(Route::Result);
}

QVariantList Router::pathVariant() const {
    QVariantList list;
    for (const Route route : m_path)
        list.append(int(route));
    return list;
}

void Router::setPathVariant(const QVariantList& path) {
    QList<Route> routes;
    // Bad entries are skipped, not fatal: [0, 9, 1] becomes [Swap, Result].
    for (const QVariant& value : path) {
        if (const auto route = routeFrom(value))
            routes.append(*route);
    }
    setPath(std::move(routes));
}

QVariant Router::sheetVariant() const {
    return m_sheet ? QVariant(int(*m_sheet)) : QVariant();
}

void Router::setSheetVariant(const QVariant& sheet) {
    setSheet(routeFrom(sheet));
}
