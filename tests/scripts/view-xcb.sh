#!/usr/bin/env bash
# The program on a real X display (a private Xvfb): the window is placed,
# moves and sizes with the mouse on its drawn frame, a key goes through the
# accelerator table, and Alt+F4 quits. Usage: view-xcb.sh <build dir>
set -uo pipefail
build=${1:-build}
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "view-xcb: $tool is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done
tmp=$(mktemp -d)
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
xvfb=$!
app=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$tmp/display")"
unset QT_QPA_PLATFORM

fail() { echo "view-xcb: $*" >&2; cat "$tmp/app.log" >&2; exit 1; }
geometry() {  # x y width height of a window
  xdotool getwindowgeometry --shell "$1" | awk -F= '/^(X|Y|WIDTH|HEIGHT)=/{printf "%s ", $2}'
}

"$build/pixoran" >"$tmp/app.log" 2>&1 &
app=$!
win=$(timeout 20 xdotool search --sync --onlyvisible --name '^Pixoran V1.21$' | head -n1)
[ -n "$win" ] || fail "the main window did not appear"
sleep 1
read -r x y w h <<<"$(geometry "$win")"

# Drag the title bar 120 pixels left and 60 up.
xdotool mousemove $((x + w / 2)) $((y + 12)) mousedown 1 mousemove $((x + w / 2 - 60)) $((y - 18)) \
  mousemove $((x + w / 2 - 120)) $((y + 12 - 60)) mouseup 1
sleep 1
read -r x2 y2 w2 h2 <<<"$(geometry "$win")"
[ "$x2" -eq $((x - 120)) ] && [ "$y2" -eq $((y - 60)) ] || fail "title drag: $x,$y -> $x2,$y2"

# Drag the bottom right corner 80 pixels out each way.
xdotool mousemove $((x2 + w2 - 1)) $((y2 + h2 - 1)) mousedown 1 mousemove $((x2 + w2 + 40)) $((y2 + h2 + 40)) \
  mousemove $((x2 + w2 + 79)) $((y2 + h2 + 79)) mouseup 1
sleep 1
read -r x3 y3 w3 h3 <<<"$(geometry "$win")"
[ "$w3" -eq $((w2 + 80)) ] && [ "$h3" -eq $((h2 + 80)) ] || fail "border drag: ${w2}x$h2 -> ${w3}x$h3"

# "I" is Image Info in the main window's accelerator table.
xdotool mousemove $((x3 + w3 / 2)) $((y3 + h3 / 2)) click 1
sleep 0.5
xdotool key i
timeout 10 xdotool search --sync --onlyvisible --name '^Image Information$' >/dev/null || fail "I did not show Image Information"

# Alt+F4 quits with exit code 0.
xdotool mousemove $((x3 + w3 / 2)) $((y3 + h3 / 2)) click 1
sleep 0.3
xdotool key alt+F4
for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app" 2>/dev/null && fail "Alt+F4 did not end the program"
wait "$app"
rc=$?
app=""
[ $rc -eq 0 ] || fail "exit code $rc"
echo "view-xcb: ok"
