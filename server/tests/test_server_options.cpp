// The service's command line.
#include "http/ServerOptions.h"

#include <gtest/gtest.h>

using pellora::http::parseServerOptions;

namespace {

TEST(ServerOptions, ParsesEveryFlag) {
    auto options = parseServerOptions(
        {"--listen", "0.0.0.0:9000", "--data-dir", "/srv/pellora", "--public-url",
         "https://swap.example.com/", "--workers", "3", "--tls-cert", "c.pem", "--tls-key", "k.pem",
         "--analytics-key", "abc", "--max-video-seconds", "12.5", "--max-video-side", "1280"});
    ASSERT_TRUE(options) << options.error();
    EXPECT_EQ(options->host, "0.0.0.0");
    EXPECT_EQ(options->port, 9000);
    EXPECT_EQ(options->dataDir, "/srv/pellora");
    EXPECT_EQ(options->publicUrl, "https://swap.example.com") << "no trailing slash";
    EXPECT_EQ(options->workers, 3);
    EXPECT_EQ(options->tlsCert, "c.pem");
    EXPECT_EQ(options->tlsKey, "k.pem");
    EXPECT_EQ(options->analyticsKey, "abc");
    EXPECT_DOUBLE_EQ(options->maxVideoSeconds, 12.5);
    EXPECT_EQ(options->maxVideoSide, 1280);
}

TEST(ServerOptions, DefaultsAndIPv6) {
    auto defaults = parseServerOptions({});
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->host, "127.0.0.1");
    EXPECT_EQ(defaults->port, 8080);
    EXPECT_GE(defaults->workers, 1);
    EXPECT_DOUBLE_EQ(defaults->maxVideoSeconds, 60);
    EXPECT_EQ(defaults->maxVideoSide, 1920);

    auto v6 = parseServerOptions({"--listen", "[::1]:8443"});
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->host, "::1");
    EXPECT_EQ(v6->port, 8443);
}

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
    };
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

} // namespace
