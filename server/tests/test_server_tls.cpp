// The service over HTTPS: it serves TLS 1.2 and later, refuses older protocol versions, and a
// client that never finishes its handshake does not keep the connection.
#include "support/ServiceClient.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

using namespace pellora::testing;
namespace fs = std::filesystem;

namespace {

bool selfSignedCertificate(const fs::path& cert, const fs::path& key) {
    std::vector<std::string> args{"openssl", "req",  "-x509",        "-newkey",      "rsa:2048",
                                  "-nodes",  "-days", "1",           "-subj",        "/CN=127.0.0.1",
                                  "-keyout", key.string(), "-out",   cert.string()};
    // posix_spawnp needs a null-terminated array of mutable char pointers. These pointers point
    // into the strings of args, so args must stay alive until the spawn call returns.
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The tool's stderr goes to /dev/null so its progress output stays out of the test log. Stdout
    // is still inherited from the test.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    // Blocks until the child ends. A child killed by a signal fails WIFEXITED, so it counts as a
    // failure just like a non-zero exit.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Opens a blocking TCP connection to the given port on the loopback address. Returns the
// descriptor, which the caller owns and must close, or -1 when connect fails.
int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether a handshake limited to [lowest, highest] succeeds.
bool handshakeWith(int port, int lowest, int highest) {
    // Each probe builds its own context, so the version bounds of one call never carry over to the
    // next.
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_security_level(context, 0); // let the client offer the old versions at all
    SSL_CTX_set_min_proto_version(context, lowest);
    SSL_CTX_set_max_proto_version(context, highest);
    const int fd = connectTo(port);
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    // SSL_connect returns 1 only when the handshake completes. A refusal such as a
    // protocol-version alert gives 0 or less, so the result is false. The fd check skips the
    // handshake entirely when no connection was made.
    const bool done = fd >= 0 && SSL_connect(ssl) == 1;
    // SSL_free leaves a descriptor set by SSL_set_fd open, so the socket is closed separately
    // after the SSL object and the context are freed.
    SSL_free(ssl);
    SSL_CTX_free(context);
    if (fd >= 0)
        ::close(fd);
    return done;
}

TEST(ServiceOverTls, ServesTls12AndLaterOnly) {
    TempDir dir;
    const auto cert = dir.path() / "cert.pem";
    const auto key = dir.path() / "key.pem";
    ASSERT_TRUE(selfSignedCertificate(cert, key));
    auto server = ServerProcess::start(dir.path() / "data",
                                       {"--tls-cert", cert.string(), "--tls-key", key.string(),
                                        "--client-timeout", "2"});
    ASSERT_NE(server, nullptr);
    EXPECT_TRUE(server->baseUrl().starts_with("https://")) << server->baseUrl();

    // Certificate checks are off because the certificate is self-signed.
    httplib::SSLClient client("127.0.0.1", server->port());
    client.enable_server_certificate_verification(false);
    auto signedUp = client.Post("/sign_up_mobile");
    ASSERT_TRUE(signedUp) << httplib::to_string(signedUp.error());
    EXPECT_EQ(signedUp->status, 200);
    // The sign-up reply carries the token in its "text" field. It is sent as a query parameter on
    // a second request, which goes over the same kept-alive connection.
    auto faces = client.Get("/get_source_faces", {{"token", nlohmann::json::parse(signedUp->body)
                                                                .at("text")
                                                                .get<std::string>()}});
    ASSERT_TRUE(faces);
    EXPECT_EQ(faces->status, 200) << "a second request on the kept-alive TLS connection";

    // The first probe offers the range TLS 1.2 to 1.3, and the second pins exactly 1.2; both must
    // succeed. The third offers only 1.0 and 1.1, which the service must refuse.
    EXPECT_TRUE(handshakeWith(server->port(), TLS1_2_VERSION, TLS1_3_VERSION));
    EXPECT_TRUE(handshakeWith(server->port(), TLS1_2_VERSION, TLS1_2_VERSION));
    EXPECT_FALSE(handshakeWith(server->port(), TLS1_VERSION, TLS1_1_VERSION));

    // A client that connects and never says hello is let go.
    const int idle = connectTo(server->port());
    ASSERT_GE(idle, 0);
    pollfd entry{idle, POLLIN, 0};
    // Waits up to 30000 ms for the silent socket to become readable. A close by the server makes
    // it readable with end-of-file, so a return of 1 means the service dropped the client within
    // that wait.
    ASSERT_EQ(::poll(&entry, 1, 30000), 1) << "the service kept a silent connection";
    char byte = 0;
    // recv returns 0 on an orderly close or -1 on a reset. Either shows the connection was
    // dropped. A positive count would mean the service sent bytes instead.
    EXPECT_LE(::recv(idle, &byte, 1, 0), 0) << "closed, not answered";
    ::close(idle);
}

} // namespace
