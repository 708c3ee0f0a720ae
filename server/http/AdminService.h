#pragma once

#include "store/Store.h"

#include <httplib.h>

#include <atomic>
#include <functional>

namespace pellora::http {

// The operators' listener, kept off the public port: /healthz (the process lives), /readyz
// (database reachable, schema migrated, models loaded) and /metrics (Prometheus text format).
class AdminService {
public:
    AdminService(store::Store& store, const std::atomic<bool>& modelsLoaded, int workers);

    void install(httplib::Server& server);

private:
    store::Store& store_;
    const std::atomic<bool>& modelsLoaded_;
    int workers_;
};

} // namespace pellora::http
