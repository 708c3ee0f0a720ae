#!/usr/bin/env bash
# The whole app end to end: the real pellora against the real pellora-server, under Xvfb, used
# only through its window (mouse and keyboard events, the app's own picker) and read through the
# accessibility tree as a screen reader reads it. Screenshots of every step go to the shots
# folder, with the logs of the app and the service; the first failing step fails the run and is
# named.
#
# Usage: scripts/e2e.sh [BUILD_DIR] (default build/test; needs the targets pellora and
# pellora-server). PELLORA_E2E_SHOTS names the screenshot folder (default BUILD_DIR/e2e-shots).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib.sh"
build=$(cd "${1:-$root/build/test}" && pwd)
shots=${PELLORA_E2E_SHOTS:-$build/e2e-shots}
app="$build/app/pellora"
server="$build/server/pellora-server"
for binary in "$app" "$server"; do
  [ -x "$binary" ] || { echo "e2e: $binary is not built" >&2; exit 2; }
done

photos="$build/server/test-photos"
"$root/server/tests/fetch-test-photos.sh" "$photos"
key=$(sed -n 's/^PELLORA_ANALYTICS_API_KEY:STRING=//p' "$build/CMakeCache.txt")

# A throwaway user: home, settings, data, Pictures, keyring.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
throwaway_home "$work/home"
mkdir -p "$HOME/Pictures"
rm -rf "$shots" && mkdir -p "$shots"
unset QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}"
export QT_MEDIA_BACKEND=ffmpeg

echo "e2e: screenshots in $shots"
on_xvfb dbus-run-session -- bash -c '
  set -e
  . "$0"
  unlock_keyring
  /usr/libexec/at-spi-bus-launcher --launch-immediately &
  launcher=$!
  trap "kill $launcher 2>/dev/null || true" EXIT
  sleep 1
  /usr/bin/python3 "$@"
' "$root/scripts/lib.sh" "$root/app/tests/e2e/walk.py" --app "$app" --server "$server" --bundle "$build/app/Pellora.bundle" \
  --photos "$photos" --work "$work" --shots "$shots" --analytics-key "$key"
