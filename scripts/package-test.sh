#!/usr/bin/env bash
# Builds the two Debian packages, checks them with Debian's own tools, installs them on this
# machine and uses the installed programs as a user would: the service answers a sign-up and a
# photo swap from its installed files, the app starts from its menu entry's Exec line with no
# variable of ours set and shows its first screen. Then purges both and checks that nothing is
# left. Needs root (it installs packages).
#
# Usage: scripts/package-test.sh [BUILD_DIR] (default build/package). The screenshot of the
# installed app goes to BUILD_DIR/installed-app.png.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib.sh"
build=${1:-$root/build/package}
fail() { echo "package-test: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "needs root to install the packages"

"$root/scripts/package.sh" "$build" >/dev/null
app_deb=$(ls "$build"/pellora_*.deb)
server_deb=$(ls "$build"/pellora-server_*.deb)
echo "package-test: built $(basename "$app_deb") and $(basename "$server_deb")"

# Debian's checks: errors fail the run; each override the packages carry says why.
lintian --fail-on error \
  "$app_deb" "$server_deb"

work=$(mktemp -d)
cleanup() {
  stop_service
  rm -rf "$work"
}
trap cleanup EXIT

apt-get purge -y -q pellora pellora-server >/dev/null 2>&1 || true
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
  "$app_deb" "$server_deb" >/dev/null
desktop=/usr/share/applications/com.pellora.Pellora.desktop
desktop-file-validate "$desktop"
appstreamcli validate --no-net /usr/share/metainfo/com.pellora.Pellora.metainfo.xml
for program in pellora pellora-server pellora-swap; do
  "/usr/bin/$program" --version | grep -q '1\.' || fail "$program --version"
  [ -s "/usr/share/man/man1/$program.1.gz" ] || fail "no man page for $program"
  if "/usr/bin/$program" --no-such-option >/dev/null 2>&1; then status=0; else status=$?; fi
  [ "$status" -eq 2 ] || fail "$program exits $status on a bad option, not 2"
done
getent passwd pellora-server >/dev/null || fail "no system user pellora-server"

# The installed service from its installed files, on a free port with a data folder of its own.
"$root/server/tests/fetch-test-photos.sh" "$work/photos"
start_service /usr/bin/pellora-server "$work/data" "$work/server.log" ||
  fail "the installed service did not start"
url=$service_url
token=$(sign_up "$url")
# A face goes by the base name of its address: ".../faces/7.png" is "7".
face() {
  local path
  path=$(curl -sf -H "token: $token" -F "image=@$1" "$url/$2" | json '["data"][0]["path"]')
  path=${path##*/}
  echo "${path%.*}"
}
source_face=$(face "$work/photos/astronaut.png" upload_source_image)
target_face=$(face "$work/photos/grace_hopper.jpg" upload_target_image)
task=$(curl -sf -H "token: $token" -F "source_num=$source_face" \
  -F "target_num=$target_face" -F type_swap=ImageToImage -F realistic=false \
  -F enhancement=false "$url/start_swap" | json '["task_id"]')
status=
for _ in $(seq 300); do
  status=$(curl -sf -H "token: $token" "$url/check_status?task_id=$task" | json '["status"]')
  [ "$status" = Done ] || [ "$status" = Error ] && break
  sleep 0.2
done
[ "$status" = Done ] || fail "the swap ended as '$status'"
curl -sf -H "token: $token" "$url/get_result?task_id=$task" -o "$work/result.png"
[ "$(head -c 8 "$work/result.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
  fail "the result is not a PNG"
echo "package-test: the installed service swapped a photo"

# The installed app as the menu starts it: the entry's Exec line without its field codes, in a
# clean environment that only has a display and a home.
exec_line=$(sed -n 's/^Exec=//p' "$desktop" | sed 's/ %[fFuU]//g')
mkdir -p "$work/home" "$work/run" && chmod 700 "$work/run"
on_xvfb bash -c '
  env -i PATH=/usr/bin:/bin HOME="$1" XDG_RUNTIME_DIR="$2" DISPLAY="$DISPLAY" \
    XAUTHORITY="$XAUTHORITY" $3 >"$4/app.log" 2>&1 &
  app=$!
  sleep 6
  kill -0 "$app" 2>/dev/null || { echo "package-test: the installed app exited" >&2; exit 1; }
  import -window root "$4/shot.png"
  kill "$app"
' app-check "$work/home" "$work/run" "$exec_line" "$work" ||
  fail "the installed app did not come up: $(cat "$work/app.log")"
cp "$work/shot.png" "$build/installed-app.png"
colours=$(convert "$work/shot.png" -format '%k' info:)
[ "$colours" -gt 16 ] || fail "the installed app's window is blank ($colours colours)"
echo "package-test: the installed app showed its first screen ($build/installed-app.png)"
# The splash's player loads the app's own video decoder from the installed library folder.
if grep -q "cannot load the video decoder" "$work/app.log"; then
  fail "the installed app did not find its video decoder: $(cat "$work/app.log")"
fi

# Purge: every file the packages installed goes, and so does the service's data folder.
files=$(dpkg -L pellora pellora-server | while read -r f; do [ -d "$f" ] || echo "$f"; done)
apt-get purge -y -q pellora pellora-server >/dev/null
left=$(for f in $files; do [ -e "$f" ] && echo "$f"; done || true)
[ -z "$left" ] || fail "left after purge: $left"
[ ! -e /var/lib/pellora-server ] || fail "/var/lib/pellora-server left after purge"
echo "package-test: purged, nothing left"
