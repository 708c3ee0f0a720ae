#!/usr/bin/env bash
# Installs every Debian package Pellora needs to build, run and test. Idempotent: packages
# already installed are skipped, and apt is not touched at all when nothing is missing.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git ccache
  # the app
  qt6-base-dev qt6-declarative-dev qt6-multimedia-dev qt6-5compat-dev qt6-svg-dev
  qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-qpa-plugins
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-window
  qml6-module-qtmultimedia qml6-module-qt5compat-graphicaleffects qml6-module-qtqml-xmllistmodel
  qml6-module-qttest qml6-module-qtquick-shapes qml6-module-qt-labs-folderlistmodel
  qtkeychain-qt6-dev qcoro-qt6-dev libplist-dev libplist++-dev
  qt6-declarative-dev-tools
  # the history's video stills (first frame decoded in the app)
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  gnome-keyring dbus dbus-x11 xvfb xauth x11-utils xdotool xclip
  # screen-reader checks (AT-SPI) under Xvfb
  at-spi2-core python3-pyatspi gir1.2-atspi-2.0
  gstreamer1.0-libav gstreamer1.0-plugins-good gstreamer1.0-plugins-bad imagemagick
  # the face-swap service
  libopencv-dev libdlib-dev libdlib-data libblas-dev liblapack-dev libjpeg-dev libpng-dev
  libwebp-dev
  zlib1g-dev libcpp-httplib-dev nlohmann-json3-dev libsqlite3-dev libssl-dev ffmpeg
  # the service on many machines: PostgreSQL's client library, and the server and nginx the
  # cluster test starts on loopback
  libpq-dev postgresql nginx
  libavformat-dev libavcodec-dev libavfilter-dev libswscale-dev libswresample-dev libavutil-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # the Debian packages and their checks
  dpkg-dev file help2man librsvg2-bin lintian desktop-file-utils appstream
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}" >&2
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
