#!/usr/bin/env bash
# Face descriptors of PPM pictures (describe.js), installing the bench's own node packages on
# first use. Bench only: neither the app nor the service depends on them.
# Usage: describe.sh PICTURE.ppm...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ ! -d "$here/node_modules/@vladmandic/face-api" ]; then
  (cd "$here" && npm ci --no-audit --no-fund --loglevel=error >&2)
fi
exec node "$here/describe.js" "$@"
