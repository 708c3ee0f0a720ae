#pragma once
// Gives a bench of the app what it needs to run from a build folder with nothing set by hand: a
// display (a virtual screen of its own when there is none) and, for a bench that signs up, a
// private D-Bus session with a throwaway Secret Service, so that the bench's token never lands
// in the user's own keyring. Call first in main(): the process starts itself again inside them
// and this call returns only in that second process.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace bench {

enum class Needs { Display, DisplayAndKeyring };

inline void enterSession(int, char** argv, Needs needs) {
    if (std::getenv("PELLORA_BENCH_SESSION"))
        return;
    setenv("PELLORA_BENCH_SESSION", "1", 1);
    // The session's shell: a runtime folder when there is none, a bus of its own (its daemon's
    // complaints about limits it may not raise go nowhere) with a fresh keyring when asked, a
    // virtual screen when there is no display. libvdpau says on stderr that it has no driver
    // each time the media backend looks for a hardware decoder on a machine without one (the
    // software decoder plays on): that one line is dropped, the rest is passed on.
    std::string script =
        "session=$(mktemp -d) || exit 2; cleanup=\"rm -rf $session\"; "
        "trap 'eval \"$cleanup\"' EXIT; "
        "if [ -z \"$XDG_RUNTIME_DIR\" ]; then export XDG_RUNTIME_DIR=$session; fi; ";
    // The keyring's files go into the session's folder, not into the user's keyrings.
    if (needs == Needs::DisplayAndKeyring)
        script += "eval \"$(dbus-launch --sh-syntax 2>/dev/null)\" || exit 2; "
                  "cleanup=\"kill $DBUS_SESSION_BUS_PID 2>/dev/null; $cleanup\"; "
                  "keyring=$(echo -n bench | XDG_DATA_HOME=$session gnome-keyring-daemon "
                  "--unlock --components=secrets); "
                  "[ -z \"$keyring\" ] || eval \"export $keyring\"; ";
    script += "if [ -z \"$DISPLAY\" ]; then set -- xvfb-run -a -s '-screen 0 1280x1024x24' \"$@\"; fi; "
              "\"$@\" 2> >(grep -v --line-buffered '^Failed to open VDPAU backend' >&2); "
              "status=$?; wait; exit $status";
    std::vector<std::string> command{"bash", "-c", script, "bench-session"};
    // This program by its own path, whatever the folder it was started from.
    std::vector<char> self(4096);
    const ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
    command.push_back(length > 0 ? std::string(self.data(), length) : std::string(argv[0]));
    for (char** arg = argv + 1; *arg; ++arg)
        command.push_back(*arg);
    std::vector<char*> pointers;
    for (std::string& part : command)
        pointers.push_back(part.data());
    pointers.push_back(nullptr);
    execvp("bash", pointers.data());
    std::perror("cannot start the bench's session");
    std::exit(2);
}

} // namespace bench
