/*
 * Each object owns one PostgreSQL cluster for a test. The constructor prepares a temporary folder,
 * picks a port, writes the password file, runs initdb, starts the server and creates the "pellora"
 * database; started() reports whether every step succeeded. url() and password() give what a store
 * connects with, control() can stop or restart the server during a test, and the destructor stops
 * it only if it started.
 */
#pragma once

// Test support: a throwaway PostgreSQL 15 server (Debian's) in a temporary folder, on a free
// loopback port with a password, started with initdb and pg_ctl. initdb refuses to run as root:
// then the server runs as the unprivileged "postgres" user.

#include "support/TestFiles.h"

#include <pwd.h>
#include <unistd.h>
#include <sys/socket.h>
#include <netinet/in.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace pellora::testing {

class PostgresProcess {
public:
    PostgresProcess() {
        // The owner gets full access and everyone else may only pass through the folder, without
        // listing or reading it.
        fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_exec |
                                         fs::perms::others_exec);
        port_ = freePort();
        const auto pwFile = dir_.path() / "pw";
        std::ofstream(pwFile) << password_;
        // As root, every command runs through runuser as postgres, which must therefore own the
        // folder and the password file; without a postgres account started_ stays false.
        if (::getuid() == 0) {
            const passwd* user = ::getpwnam("postgres");
            if (!user)
                return;
            asUser_ = "runuser -u postgres -- ";
            (void)!::chown(dir_.path().c_str(), user->pw_uid, user->pw_gid);
            (void)!::chown(pwFile.c_str(), user->pw_uid, user->pw_gid);
        }
        if (!run(bin("initdb") + " -D " + data() + " -U pellora --pwfile=" + pwFile.string() +
                 " -A scram-sha-256 --no-sync"))
            return;
        started_ = control("start") &&
                   std::system(("PGPASSWORD=" + password_ + " psql -X -q -h 127.0.0.1 -p " +
                                std::to_string(port_) +
                                " -U pellora -d postgres -c 'CREATE DATABASE pellora' "
                                ">/dev/null 2>&1")
                                   .c_str()) == 0;
    }
    PostgresProcess(const PostgresProcess&) = delete;
    PostgresProcess& operator=(const PostgresProcess&) = delete;
    ~PostgresProcess() {
        if (started_)
            control("stop");
    }

    bool started() const { return started_; }
    std::string url() const {
        return "postgresql://pellora@127.0.0.1:" + std::to_string(port_) + "/pellora";
    }
    const std::string& password() const { return password_; }
    // "start", "stop" or "restart".
    bool control(const std::string& action) {
        // -w waits until the action completes, -k puts the Unix socket in the temporary folder, -m
        // fast ends open sessions on stop or restart, and fsync is turned off.
        std::string command = bin("pg_ctl") + " -D " + data() + " -w -l " +
                              (dir_.path() / "server.log").string();
        if (action != "stop")
            command += " -o '-p " + std::to_string(port_) + " -k " + dir_.path().string() +
                       " -c listen_addresses=127.0.0.1 -c fsync=off'";
        if (action != "start")
            command += " -m fast";
        return run(command + " " + action);
    }

private:
    // Binds port 0 so that the kernel assigns a free loopback port, reads the number back, then
    // closes the socket so the server can bind that port.
    static int freePort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(fd);
        return ntohs(address.sin_port);
    }
    static std::string bin(const std::string& name) { return "/usr/lib/postgresql/15/bin/" + name; }
    std::string data() const { return (dir_.path() / "data").string(); }
    bool run(const std::string& command) {
        return std::system((asUser_ + command + " >/dev/null 2>&1").c_str()) == 0;
    }

    TempDir dir_;
    int port_ = 0;
    // Derived from the test's process id: pid 4312 gives "pw-4312".
    std::string password_ = "pw-" + std::to_string(::getpid());
    std::string asUser_;
    bool started_ = false;
};

} // namespace pellora::testing
