#!/usr/bin/env bash
# Builds an optimised app and service, starts the face-swap service on 127.0.0.1:8080 with its
# data under the user's data folder, and opens the app against it. Without a display the app
# runs under xvfb-run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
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
  key=$(sed -n 's/^PELLORA_ANALYTICS_API_KEY:STRING=//p' "$build/CMakeCache.txt")
  "$build/server/pellora-server" --listen "127.0.0.1:$port" --data-dir "$data" \
    --analytics-key "$key" &
  server_pid=$!
  trap 'kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null || true' EXIT
fi

app="$build/app/pellora"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1280x1024x24" "$app" "$@"
else
  "$app" "$@"
fi
