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

server_pid=
if [ -x "$build/server/pellora-server" ]; then
  data="${XDG_DATA_HOME:-$HOME/.local/share}/pellora-server"
  mkdir -p "$data"
  # The key goes through the environment: a command line is visible to every user of the machine.
  PELLORA_ANALYTICS_KEY=$(sed -n 's/^PELLORA_ANALYTICS_API_KEY:STRING=//p' "$build/CMakeCache.txt") \
    "$build/server/pellora-server" --listen "127.0.0.1:$port" --data-dir "$data" &
  server_pid=$!
  trap 'kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null || true' EXIT
fi

app="$build/app/pellora"
launch=("$app" "$@")
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  launch=(xvfb-run -a -s "$PELLORA_XVFB_SCREEN" "${launch[@]}")
fi

if [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  "${launch[@]}"
else
  # No desktop session: the token goes into a Secret Service of our own on a private D-Bus
  # session. Its keyring lives in its own folder, locked with a random password kept beside it
  # (readable by this user only), so the token survives from one run to the next.
  secrets="${XDG_DATA_HOME:-$HOME/.local/share}/pellora-secrets"
  mkdir -p "$secrets" && chmod 700 "$secrets"
  if [ ! -s "$secrets/password" ]; then
    (umask 077 && head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$secrets/password")
  fi
  PELLORA_SECRETS="$secrets" dbus-run-session -- bash -c '
    eval "export $(XDG_DATA_HOME="$PELLORA_SECRETS" gnome-keyring-daemon --unlock \
      --components=secrets <"$PELLORA_SECRETS/password")"
    unset PELLORA_SECRETS
    "$@"' run-app "${launch[@]}"
fi
