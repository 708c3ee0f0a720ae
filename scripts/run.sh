#!/usr/bin/env bash
# Builds an optimised app and service, starts the face-swap service on 127.0.0.1:8080 with its
# data under the user's data folder, and opens the app against it. Without a display the app
# runs under xvfb-run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib.sh"
"$root/scripts/setup.sh"

port=${PELLORA_PORT:-8080}
build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELLORA_BUILD_TESTS=OFF \
  -DPELLORA_API_BASE_URL="http://127.0.0.1:$port" >/dev/null
cmake --build "$build"

if [ -x "$build/server/pellora-server" ]; then
  data="${XDG_DATA_HOME:-$HOME/.local/share}/pellora-server"
  mkdir -p "$data"
  trap stop_service EXIT
  # The key goes through the environment: a command line is visible to every user of the machine.
  PELLORA_ANALYTICS_KEY=$(sed -n 's/^PELLORA_ANALYTICS_API_KEY:STRING=//p' "$build/CMakeCache.txt") \
    start_service "$build/server/pellora-server" "$data" "$build/pellora-server.log" "$port"
  # The service's messages on this terminal, as long as it runs.
  tail -n +1 -f --pid="$service_pid" "$build/pellora-server.log" &
fi

app="$build/app/pellora"
if [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  on_display "$app" "$@"
else
  # No desktop session: the token goes into a Secret Service of our own on a private D-Bus
  # session, whose keyring is kept from one run to the next.
  on_display dbus-run-session -- bash -c '
    . "$0"
    unlock_keyring "$1"
    shift
    "$@"' "$root/scripts/lib.sh" "${XDG_DATA_HOME:-$HOME/.local/share}/pellora-secrets" "$app" "$@"
fi
