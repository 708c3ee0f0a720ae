// The service's command line, and where the analytics key comes from.
#include "support/ServiceClient.h"
#include "http/ServerOptions.h"

#include <gtest/gtest.h>

using pellora::http::analyticsKey;
using pellora::http::databasePassword;
using pellora::http::ServerOptions;
using pellora::http::parseServerOptions;
using namespace std::chrono_literals;

namespace {

TEST(ServerOptions, ParsesEveryFlag) {
    auto options = parseServerOptions(
        {"--listen", "0.0.0.0:9000", "--data-dir", "/srv/pellora", "--public-url",
         "https://swap.example.com/", "--workers", "3", "--tls-cert", "c.pem", "--tls-key", "k.pem",
         "--analytics-key-file", "/etc/pellora/key", "--max-video-seconds", "12.5",
         "--max-video-side", "1280", "--max-image-megapixels", "50", "--retention", "36h",
         "--max-tasks-per-user", "4", "--task-attempts", "2", "--client-timeout", "2.5",
         "--sign-ups-per-minute", "3", "--analytics-per-minute", "6"});
    ASSERT_TRUE(options) << options.error();
    EXPECT_EQ(options->host, "0.0.0.0");
    EXPECT_EQ(options->port, 9000);
    EXPECT_EQ(options->dataDir, "/srv/pellora");
    EXPECT_EQ(options->publicUrl, "https://swap.example.com") << "no trailing slash";
    EXPECT_EQ(options->workers, 3);
    EXPECT_EQ(options->tlsCert, "c.pem");
    EXPECT_EQ(options->tlsKey, "k.pem");
    EXPECT_EQ(options->analyticsKeyFile, "/etc/pellora/key");
    EXPECT_DOUBLE_EQ(options->maxVideoSeconds, 12.5);
    EXPECT_EQ(options->maxVideoSide, 1280);
    EXPECT_EQ(options->maxImagePixels, 50'000'000u);
    EXPECT_EQ(options->retention, 36h);
    EXPECT_EQ(options->maxTasksPerUser, 4);
    EXPECT_EQ(options->taskAttempts, 2);
    EXPECT_EQ(options->clientTimeout, 2500ms);
    EXPECT_DOUBLE_EQ(options->signUpsPerMinute, 3);
    EXPECT_DOUBLE_EQ(options->analyticsPerMinute, 6);
}

// A repeated --trusted-proxy adds entries in the order given. A bare admin port binds to
// 127.0.0.1. Bare numbers for --lease and --poll are read as seconds, so 12 gives 12s.
TEST(ServerOptions, ParsesTheFlagsOfADeployment) {
    auto options = parseServerOptions(
        {"--database", "postgresql://pellora@db.internal:5432/pellora", "--role", "worker",
         "--database-password-file", "/run/credentials/db-password", "--database-connections",
         "4", "--media-dir", "/srv/pellora/media", "--admin-listen", "9090", "--trusted-proxy",
         "10.0.0.10", "--trusted-proxy", "::1", "--lease", "12", "--poll", "3"});
    ASSERT_TRUE(options) << options.error();
    EXPECT_EQ(options->database, "postgresql://pellora@db.internal:5432/pellora");
    EXPECT_EQ(options->role, ServerOptions::Role::worker);
    EXPECT_EQ(options->databasePasswordFile, "/run/credentials/db-password");
    EXPECT_EQ(options->databaseConnections, 4);
    EXPECT_EQ(options->mediaDir, "/srv/pellora/media");
    EXPECT_EQ(options->adminHost, "127.0.0.1") << "a bare port stays on loopback";
    EXPECT_EQ(options->adminPort, 9090);
    EXPECT_EQ(options->trustedProxies, (std::vector<std::string>{"10.0.0.10", "::1"}));
    EXPECT_EQ(options->lease, 12s);
    EXPECT_EQ(options->poll, 3s);

    // An empty command line gives a single all-roles process on a local sqlite file, with no admin
    // port and no trusted proxies.
    auto defaults = parseServerOptions({});
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->database, "sqlite:pellora.sqlite") << "one process, no database server";
    EXPECT_EQ(defaults->role, ServerOptions::Role::all);
    EXPECT_EQ(defaults->adminPort, -1) << "no operators' port unless asked for";
    EXPECT_TRUE(defaults->trustedProxies.empty()) << "X-Forwarded-For is believed from no one";
}

// Order of sources: the file comes first, then the environment value, and a null environment gives
// "". The file's trailing newline is dropped but inner and trailing spaces stay, so "s3cret with
// spaces \n" gives "s3cret with spaces ". A named file that does not exist gives a result that
// tests false rather than falling back.
TEST(ServerOptions, TheDatabasePasswordComesFromAFileOrTheEnvironment) {
    pellora::testing::TempDir dir;
    const auto file = dir.path() / "db-password";
    std::ofstream(file) << "s3cret with spaces \n";
    auto withFile = parseServerOptions({"--database-password-file", file.string()});
    ASSERT_TRUE(withFile);
    EXPECT_EQ(databasePassword(*withFile, "from-the-environment"), "s3cret with spaces ");
    auto without = parseServerOptions({});
    ASSERT_TRUE(without);
    EXPECT_EQ(databasePassword(*without, "from-the-environment"), "from-the-environment");
    EXPECT_EQ(databasePassword(*without, nullptr), "");
    auto missing = parseServerOptions({"--database-password-file", (dir.path() / "no").string()});
    ASSERT_TRUE(missing);
    EXPECT_FALSE(databasePassword(*missing, "from-the-environment"));
}

// Brackets around an IPv6 host are stripped, so "[::1]:8443" gives host ::1 and port 8443.
TEST(ServerOptions, DefaultsAndIPv6) {
    auto defaults = parseServerOptions({});
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->host, "127.0.0.1");
    EXPECT_EQ(defaults->port, 8080);
    EXPECT_GE(defaults->workers, 1);
    EXPECT_DOUBLE_EQ(defaults->maxVideoSeconds, 60);
    EXPECT_EQ(defaults->maxVideoSide, 1920);
    EXPECT_EQ(defaults->retention, 24h * 7);
    EXPECT_GT(defaults->maxImagePixels, 50'000'000u) << "above what phones shoot";

    // Only this IPv6 form is checked; its port is split off after the closing bracket.
    auto v6 = parseServerOptions({"--listen", "[::1]:8443"});
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->host, "::1");
    EXPECT_EQ(v6->port, 8443);
}

// Each case must be refused with a non-empty message. Port 70000 is above 65535, a retention of 7
// has no unit, 0d is zero, and w is not an accepted unit. A proxy must be an address, not a range.
// SCOPED_TRACE labels a failure with its arguments, and ASSERT_FALSE ends the test at the first
// case that parses.
TEST(ServerOptions, RefusesMalformedCommandLines) {
    const std::vector<std::vector<std::string>> cases{
        {"--listen", "localhost"},
        {"--listen", "127.0.0.1:70000"},
        {"--listen", "127.0.0.1:http"},
        {"--workers", "-1"},
        {"--workers"},
        {"--public-url", "swap.example.com"},
        {"--tls-cert", "c.pem"},
        {"--max-video-side", "0"},
        {"--frobnicate", "1"},
        {"--analytics-key", "abc"},
        {"--retention", "7"},
        {"--retention", "0d"},
        {"--retention", "2w"},
        {"--max-tasks-per-user", "0"},
        {"--client-timeout", "-1"},
        // A password on the command line is visible to every user of the machine.
        {"--database", "postgresql://pellora:secret@db:5432/pellora"},
        {"--database", "postgresql://db/pellora?password=secret"},
        {"--database", "mysql://db/pellora"},
        {"--database", "sqlite:"},
        // Nodes of one role only make sense around a shared database.
        {"--role", "worker"},
        {"--role", "api", "--database", "sqlite:x.sqlite"},
        {"--role", "boss", "--database", "postgresql://pellora@db/pellora"},
        {"--admin-listen", "127.0.0.1:port"},
        {"--trusted-proxy", "10.0.0.0/8"},
        {"--lease", "1"},
    };
    // The arguments are joined with spaces only to label the trace; the parser gets them as
    // separate items.
    for (const auto& args : cases) {
        std::string joined;
        for (const auto& arg : args)
            joined += arg + " ";
        SCOPED_TRACE(joined);
        auto parsed = parseServerOptions(args);
        ASSERT_FALSE(parsed);
        EXPECT_FALSE(parsed.error().empty());
    }
}

// The key file's trailing newline is dropped. A file holding only a newline counts like a missing
// one: both test false instead of falling back to the environment. With no file and no environment
// value the key is "".
TEST(ServerOptions, TheAnalyticsKeyComesFromAFileOrTheEnvironment) {
    pellora::testing::TempDir dir;
    const auto keyFile = dir.path() / "key";
    std::ofstream(keyFile) << "from-the-file\n";
    const auto empty = dir.path() / "empty";
    std::ofstream(empty) << "\n";

    auto withFile = parseServerOptions({"--analytics-key-file", keyFile.string()});
    ASSERT_TRUE(withFile);
    EXPECT_EQ(analyticsKey(*withFile, "from-the-environment"), "from-the-file");
    auto without = parseServerOptions({});
    ASSERT_TRUE(without);
    EXPECT_EQ(analyticsKey(*without, "from-the-environment"), "from-the-environment");
    EXPECT_EQ(analyticsKey(*without, nullptr), "") << "no key: every batch is refused";

    // The empty file and a path that was never created must behave alike, so both run through one
    // loop.
    for (const auto& bad : {empty, dir.path() / "missing"}) {
        auto options = parseServerOptions({"--analytics-key-file", bad.string()});
        ASSERT_TRUE(options);
        EXPECT_FALSE(analyticsKey(*options, "from-the-environment")) << bad;
    }
}

} // namespace
