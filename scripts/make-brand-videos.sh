#!/usr/bin/env bash
# Makes the app's three videos, all from our own material, and the gallery's face pictures:
# - splash_screen_video.mp4: the logo (app/resources/logo/logo.svg) fading and growing in over
#   its teal and purple glow;
# - intro_1.mp4, intro_2.mp4: before and after of real swaps made by our own pellora-swap from
#   the public-domain portraits the tests use (server/tests/fetch-test-photos.sh): a wipe from
#   the untouched photo to the swapped one;
# - app/gallery/faces/*.jpg: square face crops of the same photos and one swap.
# Same inputs and tools give the same files (single-threaded, bit-exact encoding).
# Usage: scripts/make-brand-videos.sh   (PELLORA_SWAP may name a pellora-swap binary)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
videos="$root/app/resources/videos"
faces="$root/app/gallery/faces"
photos="$root/build/test/server/test-photos"
swap=${PELLORA_SWAP:-$root/build/test/server/pellora-swap}

"$root/server/tests/fetch-test-photos.sh" "$photos"
if [ ! -x "$swap" ]; then
  (cd "$root" && flock /tmp/pellora-build.lock cmake --build build/test --target pellora-swap)
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$videos" "$faces"

# Hopper's face onto the astronaut, and the astronaut's onto Hopper.
"$swap" "$photos/grace_hopper.jpg" "$photos/astronaut.png" -o "$work/astronaut_swapped.png" --enhance
"$swap" "$photos/astronaut.png" "$photos/grace_hopper.jpg" -o "$work/hopper_swapped.png" --enhance

encode=(-c:v libx264 -preset slow -crf 26 -pix_fmt yuv420p -movflags +faststart -threads 1
        -an -map_metadata -1 -fflags +bitexact -flags:v +bitexact)

# Portrait frames (540x960) cut around each face: x offset of the crop in the 512-wide photos.
portrait() { # photo crop_x out
  ffmpeg -v error -y -i "$1" -vf "crop=288:512:$2:0,scale=540:960:flags=lanczos,setsar=1" \
    -frames:v 1 "$3"
}
intro() { # before after out
  ffmpeg -v error -y -loop 1 -framerate 30 -t 2.2 -i "$1" -loop 1 -framerate 30 -t 2.8 -i "$2" \
    -filter_complex "[0:v][1:v]xfade=transition=wipeleft:duration=1.2:offset=1.0,format=yuv420p" \
    -r 30 "${encode[@]}" "$3"
}
portrait "$photos/astronaut.png" 36 "$work/a_before.png"
portrait "$work/astronaut_swapped.png" 36 "$work/a_after.png"
portrait "$photos/grace_hopper.jpg" 150 "$work/h_before.png"
portrait "$work/hopper_swapped.png" 150 "$work/h_after.png"
intro "$work/a_before.png" "$work/a_after.png" "$videos/intro_1.mp4"
intro "$work/h_before.png" "$work/h_after.png" "$videos/intro_2.mp4"

# The splash: 3 seconds, 720x720; the logo grows from 80% to full size while it fades in, its
# glow breathing behind it.
ffmpeg -v error -y -i "$root/app/resources/logo/logo.svg" -vf scale=1024:1024 "$work/logo.png"
ffmpeg -v error -y -loop 1 -framerate 30 -t 3 -i "$work/logo.png" -filter_complex "
  color=c=black:s=720x720:r=30:d=3[bg];
  [0:v]format=rgba,split[a][b];
  [b]scale=600:600,colorchannelmixer=rr=0.4:gg=1.2:bb=1.0,gblur=sigma=40,
     fade=in:st=0:d=1.5:alpha=1[glow];
  [a]scale=w='2*trunc(250*(0.8+0.2*min(t/1.5\,1)))':h='2*trunc(250*(0.8+0.2*min(t/1.5\,1)))':eval=frame,
     fade=in:st=0:d=1.0:alpha=1[logo];
  [bg][glow]overlay=x=(W-w)/2:y=(H-h)/2[lit];
  [lit][logo]overlay=x=(W-w)/2:y=(H-h)/2:eval=frame,format=yuv420p" \
  -r 30 "${encode[@]}" "$videos/splash_screen_video.mp4"

# Gallery faces: 240x240 squares around each face.
ffmpeg -v error -y -i "$photos/grace_hopper.jpg" -vf "crop=260:260:165:60,scale=240:240" "$faces/hopper.jpg"
ffmpeg -v error -y -i "$photos/astronaut.png" -vf "crop=200:200:100:0,scale=240:240" "$faces/astronaut.jpg"
ffmpeg -v error -y -i "$work/astronaut_swapped.png" -vf "crop=200:200:100:0,scale=240:240" \
  "$faces/astronaut_swapped.jpg"

ls -l "$videos" "$faces"
