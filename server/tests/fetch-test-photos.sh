#!/usr/bin/env bash
# Unpacks the real face photos the tests use from Debian packages (no install):
# scikit-image's astronaut and matplotlib's Grace Hopper. Usage: fetch-test-photos.sh DEST_DIR
set -euo pipefail
dest=$1
mkdir -p "$dest"
[ -s "$dest/astronaut.png" ] && [ -s "$dest/grace_hopper.jpg" ] && exit 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
apt-get download python3-skimage python-matplotlib-data >/dev/null 2>&1 || {
  apt-get update -q >/dev/null && apt-get download python3-skimage python-matplotlib-data >/dev/null
}
for deb in ./*.deb; do dpkg -x "$deb" unpacked; done
cp "$(find unpacked -path '*skimage/data/astronaut.png' | head -n1)" "$dest/astronaut.png.tmp"
cp "$(find unpacked -path '*sample_data/grace_hopper.jpg' | head -n1)" "$dest/grace_hopper.jpg.tmp"
mv "$dest/astronaut.png.tmp" "$dest/astronaut.png"
mv "$dest/grace_hopper.jpg.tmp" "$dest/grace_hopper.jpg"
