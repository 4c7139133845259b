#!/usr/bin/env bash
# Clipboard interoperability: the view's clipboard against xclip on a
# private Xvfb display. Usage: view-clipboard.sh <build dir>
set -euo pipefail
build=${1:-build}
bin="$build/tests/test_view"
if [ ! -x "$bin" ]; then
  echo "view-clipboard: $bin is not built (Qt 6 missing?)" >&2
  exit 1
fi
for tool in Xvfb xclip; do
  command -v "$tool" >/dev/null || { echo "view-clipboard: $tool is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done
tmp=$(mktemp -d)
# Xvfb picks a free display number itself and tells it through a file descriptor.
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
xvfb=$!
cleanup() {
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
for _ in $(seq 100); do
  [ -s "$tmp/display" ] && break
  sleep 0.1
done
if [ ! -s "$tmp/display" ]; then
  echo "view-clipboard: Xvfb did not start" >&2
  cat "$tmp/xvfb.log" >&2
  exit 1
fi
display=":$(head -n1 "$tmp/display")"
DISPLAY="$display" QT_QPA_PLATFORM=xcb PIXORAN_CLIPBOARD_INTEROP=1 \
  "$bin" --gtest_filter='ClipboardInterop.*' --gtest_brief=1
