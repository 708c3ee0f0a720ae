#!/usr/bin/env bash
# Renders the home screen (empty, with faces and a target, and with a group photo), the picker,
# the history (two days, and empty), the settings with the confirmation up and the box after a
# save into docs/screenshots/, under Xvfb, with faces found by the real service in the
# photos its tests use.
#   scripts/screenshots-screens.sh [BUILD_DIR]   (default build/test; needs tst_qml, pellora-server)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib.sh"
build=$(cd "${1:-$root/build/test}" && pwd)
out="$root/docs/screenshots"
work=$(mktemp -d)
mkdir -p "$out" /tmp/pellora-shots
trap 'stop_service; rm -rf "$work"' EXIT

# The service, on a port of its own, with throwaway data.
PELLORA_ANALYTICS_KEY=0123456789abcdef0123456789abcdef \
  start_service "$build/server/pellora-server" "$work/service" "$work/service.log"
base=$service_url

photos="$root/app/gallery/faces"
uploads="$build/server/test-photos"
"$root/server/tests/fetch-test-photos.sh" "$uploads"
token=$(sign_up "$base")
faces() { curl -s -H "token: $token" -F "image=@$1" "$base/$2" |
  /usr/bin/python3 -c 'import json,sys; print(json.dumps([f["path"] for f in json.load(sys.stdin)["data"]]))'; }
faces "$uploads/grace_hopper.jpg" upload_source_image >/dev/null
faces "$uploads/astronaut.png" upload_source_image >/dev/null
# Every face the user has on the service.
source_faces=$(curl -s -H "token: $token" "$base/get_source_faces" |
  /usr/bin/python3 -c 'import json,sys; print(json.dumps([f["path"] for f in json.load(sys.stdin)["data"]]))')
target_faces=$(faces "$uploads/astronaut.png" upload_target_image)
# A group photo (the two portraits side by side) as the target of a second user, so that the
# first user's target faces stay on the service.
group="$work/group.jpg"
convert "$uploads/astronaut.png" -resize x600 "$uploads/grace_hopper.jpg" -resize x600 +append \
  -quality 92 "$group"
token=$(sign_up "$base")
group_faces=$(faces "$group" upload_target_image)

# The app's own files: a picked target, and a history of two swaps today and one yesterday.
throwaway_home "$work/home"
docs="$XDG_DATA_HOME/PelloraTests/PelloraQmlTests"
mkdir -p "$docs/target" "$HOME/Pictures"
cp "$photos/astronaut.jpg" "$docs/target/swap_target.jpg"  # the target as the picker writes it
cp "$group" "$docs/target/group.jpg"
cp "$photos"/*.jpg "$HOME/Pictures/"
# The picker shows a folder and a video beside the photos.
mkdir -p "$HOME/Pictures/Screenshots"
cp "$root/app/resources/videos/intro_1.mp4" "$HOME/Pictures/clip.mp4"
now=$(date +%s)
for seconds in $((now - 60)) $((now - 600)) $((now - 86400)); do
  folder="$docs/history/$seconds.0"
  mkdir -p "$folder"
  cp "$photos/astronaut.jpg" "$folder/original_content.jpg"
  cp "$photos/astronaut_swapped.jpg" "$folder/result_content.jpg"
done

/usr/bin/python3 - "$out" "$source_faces" "$target_faces" "$docs" "$group_faces" <<'PY'
import json, sys
out, source, target, docs, group = sys.argv[1:]
json.dump({"out": out, "sourceFaces": json.loads(source),
           "target": "file://" + docs + "/target/swap_target.jpg",
           "targetFace": json.loads(target)[0],
           "groupTarget": "file://" + docs + "/target/group.jpg", "groupFaces": json.loads(group),
           "savedResult": "file://" + docs + "/history/" + sorted(__import__("os").listdir(
               docs + "/history"))[-1] + "/result_content.jpg"},
          open("/tmp/pellora-shots/shots.json", "w"))
PY

shots() {
  (cd "$build/app/tests" &&
    PELLORA_BUNDLE_DIR="$build/app/Pellora.bundle" QML_XHR_ALLOW_FILE_READ=1 \
    ASAN_OPTIONS="detect_leaks=0" QT_MEDIA_BACKEND=ffmpeg QT_QUICK_CONTROLS_STYLE=Material \
    QT_QUICK_CONTROLS_MATERIAL_THEME=Dark QT_QUICK_CONTROLS_MATERIAL_ACCENT="#9b6bff" \
    on_xvfb ./tst_qml -input "$root/app/tests/qml/screenshots" "$@")
}
shots
# The empty history: a user with no swaps, in a data folder of its own.
export XDG_DATA_HOME="$work/empty-data"
mkdir -p "$XDG_DATA_HOME"
printf '{"out": "%s", "emptyHistory": true}' "$out" >/tmp/pellora-shots/shots.json
shots ScreenShots::test_7_emptyHistory
ls "$out"
