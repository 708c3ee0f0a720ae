#!/usr/bin/env bash
# Renders the result screen of a real swap made by our own engine (divider dragged half-way),
# the splash with its video playing and both onboarding pages into docs/screenshots/, under Xvfb.
#   scripts/screenshots-media.sh [BUILD_DIR]   (default build/test; builds tst_qml, pellora-swap)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib.sh"
build=$(cd "${1:-$root/build/test}" && pwd)
cmake --build "$build" --target tst_qml pellora-swap

photos="$build/server/test-photos"
[ -f "$photos/astronaut.png" ] || "$root/server/tests/fetch-test-photos.sh" "$photos"
# The scene reads the swap from build/shots/ beside the sources.
shots="$root/build/shots"
mkdir -p "$shots" "$root/docs/screenshots"
cp "$photos/astronaut.png" "$shots/original_content.png"
"$build/server/pellora-swap" "$photos/grace_hopper.jpg" "$photos/astronaut.png" \
  -o "$shots/result_content.png"

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
throwaway_home "$home"
cd "$build/app/tests"
PELLORA_BUNDLE_DIR="$build/app/Pellora.bundle" ASAN_OPTIONS="detect_leaks=0" \
  QT_MEDIA_BACKEND=ffmpeg QT_QPA_PLATFORM=xcb \
  on_xvfb ./tst_qml -input "$root/app/tests/qml/shots/shot_media.qml"
ls "$root/docs/screenshots"
