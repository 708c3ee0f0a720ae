#!/usr/bin/env bash
# qmllint over every QML file of the app's two modules; any warning fails. One gap is let
# through: Debian 12's Qt5Compat names a description of its private module that it does not
# ship, so that import is linted as unresolved (its warning alone is dropped).
#   qmllint.sh BUILD_DIR
set -uo pipefail
build=$1
gap='QML types file does not exist: .*/Qt5Compat/GraphicalEffects/private/plugins.qmltypes'
status=0
for target in pellora_theme_qmllint pellora_core_qmllint; do
  output=$(cmake --build "$build" --target "$target" 2>&1)
  failed=$?
  others=$(printf '%s\n' "$output" | grep -a '^Warning' | grep -av "$gap")
  # A failure with no warning at all (a missing target, a crash) fails too.
  if [ -n "$others" ] || { [ $failed -ne 0 ] && ! printf '%s\n' "$output" | grep -aq "$gap"; }; then
    printf '%s\n' "$output" >&2
    status=1
  fi
done
exit $status
