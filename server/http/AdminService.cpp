/*
 * Registers three GET routes for the operators' listener: a liveness reply that checks nothing, a
 * readiness reply built from the store's reachability and the shared models-loaded flag, and a
 * metrics page rendered from the shared Metrics registry with the per-state task counts. The
 * constructor keeps references only, so the store and the flag must outlive the server.
 */
#include "http/AdminService.h"

#include "store/Metrics.h"

namespace pellora::http {

AdminService::AdminService(store::Store& store, const std::atomic<bool>& modelsLoaded,
                           int workers)
    : store_(store)
    , modelsLoaded_(modelsLoaded)
    , workers_(workers) {}

void AdminService::install(httplib::Server& server) {
    server.Get("/healthz", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("ok\n", "text/plain");
    });
    // The store was opened (and its schema migrated) before this listener started.
    server.Get("/readyz", [this](const httplib::Request&, httplib::Response& res) {
        std::string missing;
        if (!store_.reachable())
            missing += "database unreachable\n";
        if (!modelsLoaded_.load())
            missing += "face models loading\n";
        // Each failing check appends its own line, so a 503 body names every cause at once.
        res.status = missing.empty() ? 200 : 503;
        res.set_content(missing.empty() ? "ready\n" : missing, "text/plain");
    });
    server.Get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
        std::map<store::TaskState, std::int64_t> tasks;
        try {
            tasks = store_.taskCounts();
        } catch (const std::exception&) {
            // The figures still come, without the database's part.
        }
        res.set_content(store::Metrics::shared().render(tasks, workers_),
                        "text/plain; version=0.0.4");
    });
}

} // namespace pellora::http
