#!/usr/bin/env bash
# Without any display an interactive start fails at once with a clear message.
set -uo pipefail
build=${1:-build}
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 20 "$build/pixoran" 2>&1)
rc=$?
if [ $rc -eq 0 ] || [ $rc -eq 124 ]; then
  echo "view-nodisplay: expected a failing start, got exit code $rc" >&2
  exit 1
fi
case "$out" in
  *"no display"*) echo "view-nodisplay: ok ($out)";;
  *) echo "view-nodisplay: unexpected message: $out" >&2; exit 1;;
esac
