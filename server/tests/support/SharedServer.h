#pragma once

// Test support: one server for a whole GoogleTest suite.

#include "support/ServerProcess.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace pellora::testing {

// A suite whose tests share one server, started with a data folder of its own before the first
// test and stopped after the last. The suite names itself, so each suite has its own:
//   class Uploads : public SharedServer<Uploads> { ... };
// A suite that starts it otherwise calls startServer from its own SetUpTestSuite.
template <class Suite> class SharedServer : public ::testing::Test {
protected:
    using Launch = std::function<std::unique_ptr<ServerProcess>(const fs::path& dataDir)>;

    static void SetUpTestSuite() { startServer(); }
    static void TearDownTestSuite() {
        server.reset();
        dir.reset();
    }

    // `server` as `launch` makes it in the suite's data folder; null when it did not start.
    static void startServer(const Launch& launch = [](const fs::path& dataDir) {
        return ServerProcess::start(dataDir);
    }) {
        dir = std::make_unique<TempDir>();
        server = launch(dir->path() / "data");
    }

    static inline std::unique_ptr<TempDir> dir;
    static inline std::unique_ptr<ServerProcess> server;
};

} // namespace pellora::testing
