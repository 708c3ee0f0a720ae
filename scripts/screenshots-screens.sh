#!/usr/bin/env bash
# Renders the home screen (empty, and with faces and a target), the picker dialog, the history
# with two days and the settings with the confirmation up into docs/screenshots/, under Xvfb,
# with faces found by the real service in the photos its tests use.
#   scripts/screenshots-screens.sh [BUILD_DIR]   (default build/test; needs tst_qml, pellora-server)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/test}" && pwd)
out="$root/docs/screenshots"
work=$(mktemp -d)
mkdir -p "$out" /tmp/pellora-shots
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The service, on a port of its own, with throwaway data.
port=$((20000 + RANDOM % 20000))
PELLORA_ANALYTICS_KEY=0123456789abcdef0123456789abcdef \
  "$build/server/pellora-server" --listen "127.0.0.1:$port" --data-dir "$work/service" \
  2>"$work/service.log" &
server_pid=$!
base="http://127.0.0.1:$port"
for _ in $(seq 100); do curl -s -o /dev/null "$base/get_source_faces" && break; sleep 0.2; done

photos="$root/app/gallery/faces"
uploads="$build/server/test-photos"
token=$(curl -s -X POST -H "Content-Length: 0" "$base/sign_up_mobile" | /usr/bin/python3 -c 'import json,sys; print(json.load(sys.stdin)["text"])')
faces() { curl -s -H "token: $token" -F "image=@$1" "$base/$2" |
  /usr/bin/python3 -c 'import json,sys; print(json.dumps([f["path"] for f in json.load(sys.stdin)["data"]]))'; }
faces "$uploads/grace_hopper.jpg" upload_source_image >/dev/null
faces "$uploads/astronaut.png" upload_source_image >/dev/null
# Every face the user has on the service.
source_faces=$(curl -s -H "token: $token" "$base/get_source_faces" |
  /usr/bin/python3 -c 'import json,sys; print(json.dumps([f["path"] for f in json.load(sys.stdin)["data"]]))')
target_faces=$(faces "$uploads/astronaut.png" upload_target_image)

# The app's own files: a picked target, and a history of two swaps today and one yesterday.
export XDG_DATA_HOME="$work/data" HOME="$work/home" XDG_CONFIG_HOME="$work/config"
docs="$XDG_DATA_HOME/Pellora/PelloraQmlTests"
mkdir -p "$docs/target" "$HOME/Pictures"
cp "$photos/astronaut.jpg" "$docs/target/swap_target.jpg"  # the target as the picker writes it
cp "$photos"/*.jpg "$HOME/Pictures/"
now=$(date +%s)
for seconds in $((now - 60)) $((now - 600)) $((now - 86400)); do
  folder="$docs/history/$seconds.0"
  mkdir -p "$folder"
  cp "$photos/astronaut.jpg" "$folder/original_content.jpg"
  cp "$photos/astronaut_swapped.jpg" "$folder/result_content.jpg"
done

/usr/bin/python3 - "$out" "$source_faces" "$target_faces" "$docs/target/swap_target.jpg" <<'PY'
import json, sys
out, source, target, content = sys.argv[1:]
json.dump({"out": out, "sourceFaces": json.loads(source), "target": "file://" + content,
           "targetFace": json.loads(target)[0]}, open("/tmp/pellora-shots/shots.json", "w"))
PY

cd "$build/app/tests"
PELLORA_BUNDLE_DIR="$build/app/Pellora.bundle" QML_XHR_ALLOW_FILE_READ=1 \
  ASAN_OPTIONS="detect_leaks=0" QT_MEDIA_BACKEND=ffmpeg QT_QUICK_CONTROLS_STYLE=Material \
  QT_QUICK_CONTROLS_MATERIAL_THEME=Dark QT_QUICK_CONTROLS_MATERIAL_ACCENT="#9b6bff" \
  xvfb-run -a -s "-screen 0 1280x1024x24" ./tst_qml -input "$root/app/tests/qml/screenshots"
ls "$out"
