#!/usr/bin/env bash
# An impatient user on a real X display (a private Xvfb, no window manager):
# a 40-Mpixel JPEG loads while R, +, -, flips and rotations arrive every
# 15 ms; S is followed at once by keys typed ahead; the window is closed
# while a load runs; a slide show gets keys for two seconds. Fails on any
# sanitizer report, on a main window that leaves the window manager's ping
# unanswered for more than 5 s, and on a program that has to be killed.
# About a minute in all. Usage: view-storm.sh <build dir>
set -uo pipefail
build=${1:-build}
for tool in Xvfb xdotool cjpeg python3; do
  command -v "$tool" >/dev/null || { echo "view-storm: $tool is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done
[ -x "$build/pixoran-xping" ] || { echo "view-storm: $build/pixoran-xping is missing (libx11-dev)" >&2; exit 1; }
tmp=$(mktemp -d)
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
xvfb=$!
app=""
ping=""
cleanup() {
  [ -n "$ping" ] && kill "$ping" 2>/dev/null
  [ -n "$app" ] && kill -9 "$app" 2>/dev/null
  kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$tmp/display")"
unset QT_QPA_PLATFORM
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

fail() {
  echo "view-storm: $*" >&2
  tail -n 40 "$tmp/app.log" >&2
  exit 1
}

# Two 40-Mpixel JPEGs and a slide-show list of both (drive C: is /).
picture() {
  python3 - "$1" <<'EOF' | cjpeg -quality 85 >"$2"
import sys
w, h, shift = 8000, 5000, int(sys.argv[1])
out = sys.stdout.buffer
out.write(b"P6\n%d %d\n255\n" % (w, h))
row = bytearray()
for x in range(w):
    row += bytes(((x * 255) // w, (x // 31 + shift) % 256, (shift * 40) % 256))
for y in range(h):
    k = (y % 97) * 3
    out.write(row[k:] + row[:k])
EOF
}
picture 0 "$tmp/one.jpg"
picture 3 "$tmp/two.jpg"
dos() { echo "C:${1//\//\\}"; }
printf 'Pixoran SlideShow File\n2\n%s\n%s\n' "$(dos "$tmp/one.jpg")" "$(dos "$tmp/two.jpg")" >"$tmp/show.sls"

# Starts the program (arguments as given), finds its main window and
# watches its answers to the ping.
start() {
  "$build/pixoran" "$@" >"$tmp/app.log" 2>&1 &
  app=$!
  win=$(timeout 30 xdotool search --sync --onlyvisible --name '^Pixoran V1.21' | head -n1)
  [ -n "$win" ] || fail "the main window did not appear"
  "$build/pixoran-xping" "$win" 5000 100 >"$tmp/ping.out" 2>"$tmp/ping.err" &
  ping=$!
}
focus() {
  eval "$(xdotool getwindowgeometry --shell "$win")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
  sleep 0.2
}
# Keys every 15 ms for about n x 10 keys.
storm() {
  local keys=() i
  for i in $(seq "$1"); do keys+=(r plus minus ctrl+f alt+f ctrl+r alt+r minus Escape r); done
  xdotool key --delay 15 "${keys[@]}"
}
# Alt+F4 must end the program by itself within 30 s, with status 0 and no
# sanitizer report; the ping must have been answered throughout.
close_and_check() {
  local what=$1 rc
  focus
  xdotool key alt+F4
  for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  # A key typed in the instant a picture is put up can be lost (seen about
  # one close in eight under load, the program idle afterwards): a second
  # Alt+F4 tells such a lost key from a program that no longer closes.
  if kill -0 "$app" 2>/dev/null; then
    echo "view-storm: $what: the first Alt+F4 was not taken; pressing it again"
    focus
    xdotool key alt+F4
    for _ in $(seq 200); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  fi
  kill -0 "$app" 2>/dev/null && fail "$what: the program did not end after Alt+F4 and had to be killed"
  wait "$app"
  rc=$?
  app=""
  kill "$ping" 2>/dev/null
  wait "$ping"
  local late=$?
  ping=""
  grep -qE 'ERROR: AddressSanitizer|runtime error:|WARNING: ThreadSanitizer|LeakSanitizer' "$tmp/app.log" &&
    fail "$what: sanitizer report"
  [ "$rc" -eq 0 ] || fail "$what: exit status $rc"
  [ "$late" -eq 0 ] || fail "$what: the ping went unanswered for $(cat "$tmp/ping.out") ms"
  echo "view-storm: $what: ok (longest ping answer $(cat "$tmp/ping.out") ms)"
}

# 1. A load with a storm of picture commands, then the same storm on it.
start "$tmp/one.jpg"
focus
storm 40
timeout 60 bash -c "until xdotool getwindowname $win | grep -q ' - one.jpg'; do sleep 0.2; done" || {
  kill -0 "$app" 2>/dev/null || fail "the program ended during the storm"
  fail "the picture never loaded"
}
storm 20
close_and_check "load under a storm"

# 2. S and keys typed ahead while the main thread rotates the big picture:
# nothing runs behind the File Save dialog, which takes Escape; afterwards
# the window still works.
start "$tmp/one.jpg"
timeout 60 bash -c "until xdotool getwindowname $win | grep -q ' - one.jpg'; do sleep 0.2; done" ||
  fail "the picture never loaded"
sleep 0.5
focus
xdotool key --delay 5 ctrl+r s c ctrl+f r t
dialog=$(timeout 20 xdotool search --sync --onlyvisible --name '^File Save$' | head -n1)
[ -n "$dialog" ] || fail "S did not open the File Save dialog"
sleep 0.5
xdotool search --onlyvisible --name '^Cropping Error$' >/dev/null && fail "C typed ahead ran Crop behind the dialog"
xdotool key Escape
for _ in $(seq 50); do xdotool search --onlyvisible --name '^File Save$' >/dev/null || break; sleep 0.1; done
xdotool search --onlyvisible --name '^File Save$' >/dev/null && fail "Escape did not close the File Save dialog"
xdotool search --onlyvisible --name '^Cropping Error$' >/dev/null && fail "C typed ahead ran Crop after the dialog"
close_and_check "type-ahead behind a modal dialog"

# 3. Closing while a load runs: early in the decoding, and at the moment the
# decoded picture is being installed and shown (the title names the file).
start "$tmp/two.jpg"
sleep 0.3
close_and_check "close early in a load"
start "$tmp/two.jpg"
focus
for _ in $(seq 3000); do xdotool getwindowname "$win" | grep -q ' - two.jpg' && break; sleep 0.01; done
close_and_check "close as a load ends"

# 4. A slide show of both pictures, advanced and refreshed for two seconds.
start "$tmp/show.sls"
focus
end=$((SECONDS + 2))
while [ $SECONDS -lt $end ]; do xdotool key --delay 20 n r i r n; done
timeout 60 bash -c "until xdotool getwindowname $win | grep -q ' - '; do sleep 0.2; done"
close_and_check "slide show with keys"
echo "view-storm: ok"
