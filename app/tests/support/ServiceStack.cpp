/*
 * Builds the test services over one temporary folder. Members are built in declaration order, so
 * folder exists before files and events use its path, and api gets network, keychain and files
 * already built.
 */
#include "support/ServiceStack.h"

#include "errors/DialogManager.h"

#include <QDir>

ServiceStack::ServiceStack(const QUrl& service, const QString& keychainName)
    : network(service)
    , keychain(keychainName)
    , files(QDir(folder.path()).filePath(QStringLiteral("documents")))
    , api(network, keychain, files)
    , events(folder.path()) {}

AppServices ServiceStack::services() {
    return {.api = &api,
            .network = &network,
            .files = &files,
            .dialogs = &DialogManager::shared(),
            .events = &events.manager()};
}
