#!/usr/bin/env bash
# Crash soak of the face-swap service, the long run: 50 swaps (photos and short videos) from 5
# users while the service is killed with SIGKILL at random moments and started again; at the end
# every task is "Done" or "Error", every "Done" task serves a whole file and no temporary file is
# left. The test command runs a short version of the same test.
# Usage: scripts/crash-soak.sh [BUILD_DIR]   (a build with tests; default build/test)
# PELLORA_SOAK_SWAPS, PELLORA_SOAK_USERS and PELLORA_SOAK_SEED change the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/test}
export PELLORA_SOAK_SWAPS=${PELLORA_SOAK_SWAPS:-50}
export PELLORA_SOAK_USERS=${PELLORA_SOAK_USERS:-5}
export PELLORA_SOAK_SEED=${PELLORA_SOAK_SEED:-$RANDOM}
echo "crash soak: $PELLORA_SOAK_SWAPS swaps, $PELLORA_SOAK_USERS users, seed $PELLORA_SOAK_SEED"
cd "$build"
exec ctest -R '^server\.(fetch_test_photos|test_server_crash_soak)$' --timeout 3600 \
  --output-on-failure -V
