#!/usr/bin/env bash
# Renders the screens and components into docs/screenshots/ under Xvfb, where the shader
# effects (gradients, glows, masks) draw. Each shot is one line of the table below:
#   <file name> <program and arguments>
# To add a shot, add a line; programs are looked up in build/test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib.sh"
build="$root/build/test"
out="$root/docs/screenshots"
mkdir -p "$out"

gallery="$build/app/gallery/pellora-gallery"
shots=(
  "theme-controls.png       $gallery --page theme"
  "alert-error.png          $gallery --page alert-error"
  "alert-success.png        $gallery --page alert-success"
  "alert-confirm.png        $gallery --page alert-confirm"
  "loading-faces.png        $gallery --page loading-faces"
  "loading-swap.png         $gallery --page loading-swap"
  "face-rows.png            $gallery --page faces"
  "sheet.png                $gallery --page sheet"
)

# Sanitizer builds keep allocations of Qt's plugins until exit; leaks are not what we look at.
export ASAN_OPTIONS="detect_leaks=0" QT_QPA_PLATFORM=xcb
for shot in "${shots[@]}"; do
  read -r file command <<<"$shot"
  # shellcheck disable=SC2086 # the command is a program and its arguments
  on_xvfb $command --shot "$out/$file"
  echo "screenshots: $file"
done
