# Shared by the scripts (sourced, not run): a throwaway user, the virtual screen, the keyring,
# and the face-swap service on a free loopback port.
#   . "$(dirname "$0")/lib.sh"

# The screen every run under Xvfb uses; screenshots are taken at this size.
PELLORA_XVFB_SCREEN="-screen 0 1280x1024x24"

# throwaway_home DIR: exports a user of its own with DIR as the home (data, settings, cache and
# the runtime folder inside it), so that nothing reaches the real user's files.
throwaway_home() {
  export HOME="$1" XDG_DATA_HOME="$1/.local/share" XDG_CONFIG_HOME="$1/.config" \
    XDG_CACHE_HOME="$1/.cache" XDG_RUNTIME_DIR="$1/run"
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
}

# on_xvfb COMMAND...: runs a program on a virtual screen of its own.
on_xvfb() {
  xvfb-run -a -s "$PELLORA_XVFB_SCREEN" "$@"
}

# on_display COMMAND...: runs a program on this session's display, or on a virtual screen of its
# own when there is none.
on_display() {
  if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    on_xvfb "$@"
  else
    "$@"
  fi
}

# unlock_keyring [FOLDER]: inside a private D-Bus session, starts a Secret Service
# (gnome-keyring) and exports its variables. Without FOLDER the keyring is the user's (a
# throwaway one's) under a throwaway password; with it, the keyring lives in FOLDER, locked with
# a random password kept beside it (readable by this user only), so that what it holds survives
# from one run to the next.
unlock_keyring() {
  local keyring folder=${1:-}
  if [ -z "$folder" ]; then
    keyring=$(echo -n pellora | gnome-keyring-daemon --unlock --components=secrets)
  else
    mkdir -p "$folder" && chmod 700 "$folder"
    if [ ! -s "$folder/password" ]; then
      (umask 077 && head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$folder/password")
    fi
    keyring=$(XDG_DATA_HOME="$folder" gnome-keyring-daemon --unlock --components=secrets \
      <"$folder/password")
  fi
  [ -z "$keyring" ] || eval "export $keyring"
}

# start_service BINARY DATA_DIR LOG [PORT]: starts the service on 127.0.0.1 (on PORT, else on a
# free port) with the data folder given and waits until it listens; sets service_pid and
# service_url (http://127.0.0.1:PORT). The caller stops it with stop_service (e.g. from its EXIT
# trap).
service_pid=
service_url=
start_service() {
  local binary=$1 data=$2 log=$3 port=${4:-0}
  # Made before the first look at it, which can come before the background job opens it.
  : >"$log"
  "$binary" --listen "127.0.0.1:$port" --data-dir "$data" >>"$log" 2>&1 &
  service_pid=$!
  for _ in $(seq 150); do
    service_url=$(sed -n 's/^pellora-server listening on \(http[^ ]*\).*/\1/p' "$log")
    service_url=${service_url%/}
    [ -n "$service_url" ] && return 0
    kill -0 "$service_pid" 2>/dev/null || break
    sleep 0.2
  done
  echo "the service did not start: $(cat "$log")" >&2
  return 1
}

stop_service() {
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
    service_pid=
  fi
  return 0
}

# json PYTHON_SUBSCRIPT: reads JSON on stdin and prints the part named, e.g. json '["text"]'.
json() {
  /usr/bin/python3 -c "import json,sys; v=json.load(sys.stdin)$1; print(v if isinstance(v, str) else json.dumps(v))"
}

# sign_up URL: a new user of the service at URL; prints its token.
sign_up() {
  curl -sf -X POST -H "Content-Length: 0" "$1/sign_up_mobile" | json '["text"]'
}
