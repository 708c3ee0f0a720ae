#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
# The tests that touch the secure store run inside a private D-Bus session with an unlocked
# Secret Service (gnome-keyring) and a throwaway HOME, both started and stopped here.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib.sh"
"$root/scripts/setup.sh"

build="$root/build/test"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELLORA_SANITIZE=ON \
  -DPELLORA_BUILD_TESTS=ON >/dev/null
cmake --build "$build"

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
throwaway_home "$home"
export QT_QPA_PLATFORM=offscreen
# Qt's plugins and fontconfig keep allocations until exit; leak reports would drown our own.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

cd "$build"
dbus-run-session -- bash -c '
  . "$0"
  unlock_keyring
  ctest --output-on-failure --timeout 900 -j2 "$@"
' "$root/scripts/lib.sh" "$@"

# Then the whole app end to end through its window (only for a full run, not for a selection of
# tests given as arguments).
if [ $# -eq 0 ]; then
  "$root/scripts/e2e.sh" "$build"
  # And the Debian packages, installed and used on this machine, then purged.
  "$root/scripts/package-test.sh"
fi
