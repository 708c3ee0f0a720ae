#!/usr/bin/env bash
# Renders the screens and components into a folder of PNGs under Xvfb, where the shader effects
# (gradients, glows, masks) draw. Each picture is one row of the table below:
#   <picture> <scene> <case> [VARIABLE=value...]
# the case (a test function, with its data row after a colon) of the scene
# app/tests/qml/scenes/scene_<scene>.qml, run by tst_qml with the variables given. A scene reads
# what it is handed (faces found by the real service, pictures and folders made here) through
# Pellora.Testing's Scene. To add a picture, add a row (and a case to its scene).
#   scripts/screenshots.sh [BUILD_DIR [OUT_DIR]]
# (defaults build/test and docs/screenshots; needs tst_qml, pellora-server and pellora-swap built
# in BUILD_DIR)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib.sh"
build=$(cd "${1:-$root/build/test}" && pwd)
out=$(mkdir -p "${2:-$root/docs/screenshots}" && cd "${2:-$root/docs/screenshots}" && pwd)
scenes="$root/app/tests/qml/scenes"
work=$(mktemp -d)
trap 'stop_service; rm -rf "$work"' EXIT

shots=(
  "theme-controls         components  page:theme"
  "alert-error            components  page:alert-error"
  "alert-success          components  page:alert-success"
  "alert-confirm          components  page:alert-confirm"
  "loading-faces          components  page:loading-faces"
  "loading-swap           components  page:loading-swap"
  "face-rows              components  page:faces"
  "sheet                  components  page:sheet"
  "home-empty             screens     homeEmpty"
  "home-faces-and-target  screens     homeWithFacesAndTarget"
  "home-group-photo       screens     groupPhoto"
  "picker-dialog          screens     picker"
  "history-two-days       screens     history"
  "history-empty          screens     emptyHistory  XDG_DATA_HOME=$work/empty-data"
  "settings-confirmation  screens     settings"
  "save-dialog-folder     screens     savedDialog"
  "result-compare         media       resultCompare"
  "result-share-sheet     media       shareSheet"
  "splash                 media       splash"
  "onboarding-1           media       onboardingFirst"
  "onboarding-2           media       onboardingSecond"
)

photos="$root/app/gallery/faces"
uploads="$build/server/test-photos"
"$root/server/tests/fetch-test-photos.sh" "$uploads"

# A real swap by our own engine, for the result screen.
"$build/server/pellora-swap" "$uploads/grace_hopper.jpg" "$uploads/astronaut.png" \
  -o "$work/result_content.png"

# The service, on a port of its own, with throwaway data: the faces it finds, and their pictures
# while the scenes run.
PELLORA_ANALYTICS_KEY=0123456789abcdef0123456789abcdef \
  start_service "$build/server/pellora-server" "$work/service" "$work/service.log"
base=$service_url
token=$(sign_up "$base")
# face_paths: the addresses of the faces in a reply on stdin.
face_paths() {
  /usr/bin/python3 -c 'import json,sys; print(json.dumps([f["path"] for f in json.load(sys.stdin)["data"]]))'
}
faces() { curl -s -H "token: $token" -F "image=@$1" "$base/$2" | face_paths; }
faces "$uploads/grace_hopper.jpg" upload_source_image >/dev/null
faces "$uploads/astronaut.png" upload_source_image >/dev/null
# Every face the user has on the service.
source_faces=$(curl -s -H "token: $token" "$base/get_source_faces" | face_paths)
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
mkdir -p "$docs/target" "$HOME/Pictures" "$work/empty-data"
cp "$photos/astronaut.jpg" "$docs/target/swap_target.jpg"  # the target as the picker writes it
cp "$group" "$docs/target/group.jpg"
# The picker shows a folder and a video beside the photos, newest first: a minute apart, so that
# the order is the same in every run.
mkdir -p "$HOME/Pictures/Screenshots"
now=$(date +%s)
minutes=0
for file in "$root/app/resources/videos/intro_1.mp4" "$photos"/{hopper,astronaut,astronaut_swapped}.jpg; do
  name=$(basename "$file")
  [ "$name" != intro_1.mp4 ] || name=clip.mp4
  cp "$file" "$HOME/Pictures/$name"
  touch -d "@$((now - 60 * minutes++))" "$HOME/Pictures/$name"
done
for seconds in $((now - 60)) $((now - 600)) $((now - 86400)); do
  folder="$docs/history/$seconds.0"
  mkdir -p "$folder"
  cp "$photos/astronaut.jpg" "$folder/original_content.jpg"
  cp "$photos/astronaut_swapped.jpg" "$folder/result_content.jpg"
done
saved=$(find "$docs/history" -name result_content.jpg | sort | tail -n 1)

/usr/bin/python3 - "$work/scene.json" <<PY
import json, sys
json.dump({"gallery": "file://$root/app/gallery/Gallery.qml",
           "origin": "file://$uploads/astronaut.png",
           "result": "file://$work/result_content.png",
           "sourceFaces": $source_faces,
           "target": "file://$docs/target/swap_target.jpg",
           "targetFace": ${target_faces}[0],
           "groupTarget": "file://$docs/target/group.jpg",
           "groupFaces": $group_faces,
           "savedResult": "file://$saved"}, open(sys.argv[1], "w"))
PY

# Sanitizer builds keep allocations of Qt's plugins until exit; leaks are not what we look at.
export PELLORA_SCENE_CONFIG="$work/scene.json" PELLORA_BUNDLE_DIR="$build/app/Pellora.bundle" \
  ASAN_OPTIONS="detect_leaks=0" QT_QPA_PLATFORM=xcb QT_MEDIA_BACKEND=ffmpeg
for shot in "${shots[@]}"; do
  read -r picture scene case variables <<<"$shot"
  (
    export PELLORA_SHOT="$out/$picture.png"
    # shellcheck disable=SC2086,SC2163 # each assignment is a word of its own
    [ -z "$variables" ] || export $variables
    on_xvfb "$build/app/tests/tst_qml" -input "$scenes/scene_$scene.qml" "${scene^}::test_$case"
  )
  echo "screenshots: $picture.png"
done
