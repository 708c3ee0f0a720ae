#pragma once

#include "service/KeychainStorageManager.h"
#include "service/NetworkManager.h"
#include "service/SwapAPI.h"
#include "storage/FSManager.h"
#include "support/EventLog.h"
#include "workflow/AppServices.h"

#include <QTemporaryDir>
#include <QUrl>

// The services a workflow test hands in, in a temporary folder of their own: the transport to
// `service`, a secure store by the name given, the history store in the folder's "documents"
// and a log of the usage events.
//
//   ServiceStack stack(server.baseURL(), "pellora-tst-name");
//   Router router(DialogManager::shared(), stack.services());
struct ServiceStack {
    ServiceStack(const QUrl& service, const QString& keychainName);

    // All of them, over the shared dialog queue, with the app's waits.
    AppServices services();

    QTemporaryDir folder;
    NetworkManager network;
    KeychainStorageManager keychain;
    FSManager files;
    SwapAPI api;
    EventLog events;
};
