#!/usr/bin/env bash
# The program on a scaled desktop (a private 1600 x 1200 Xvfb, QT_SCALE_FACTOR
# 1, 1.25, 1.5 and 2, fresh settings each time), without a window manager and under
# openbox: the main window, the Open File and File Save dialogs, a message
# box and the help window each open wholly on the screen. Then, on two
# monitors side by side, the main window dragged to the second monitor takes
# the dialogs with it. Leaves <build>/view-scaled-save-2x.png,
# the File Save dialog at 2x, for a look. Usage: view-scaled.sh <build dir>
set -uo pipefail
. "$(dirname "$0")/../support/openbox.sh"  # start_openbox
build=$(cd "${1:-build}" && pwd)
for tool in Xvfb Xorg xrandr xdotool openbox import; do
  command -v "$tool" >/dev/null || { echo "view-scaled: $tool is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done
top=$(mktemp -d)
xvfb="" wm="" app=""
stop() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  [ -n "$wm" ] && kill "$wm" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  app="" wm="" xvfb=""
}
trap 'stop; rm -rf "$top"' EXIT
failed=0
fail() {
  echo "view-scaled: $*" >&2
  [ -f "$tmp/app.log" ] && cat "$tmp/app.log" >&2
  failed=1
}

# start_display <tmp dir> <Xvfb screen and extension arguments...>
start_display() {
  local dir=$1
  shift
  Xvfb -displayfd 5 "$@" -nolisten tcp 5>"$dir/display" >"$dir/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$dir/display")"
}

# start_program <tmp dir> <scale>: a copy of the program, so its settings file is new
start_program() {
  cp "$build/pixoran" "$build/PIXORAN.HLP" "$1/"
  rm -f "$1/pixoran.ini" "$1/pixoran.pal"
  mkdir -p -m 700 "$1/run"
  (cd "$1" && HOME="$1" XDG_RUNTIME_DIR="$1/run" QT_SCALE_FACTOR=$2 QT_QPA_PLATFORM=xcb exec ./pixoran) >"$1/app.log" 2>&1 &
  app=$!
  main=$(timeout 20 xdotool search --sync --onlyvisible --name '^Pixoran V1.21$' | head -n1)
}

geometry() {  # x y width height of a window
  xdotool getwindowgeometry --shell "$1" | awk -F= '/^(X|Y|WIDTH|HEIGHT)=/{printf "%s ", $2}'
}

# inside <what> <window> <left> <top> <right> <bottom>: the window lies within the rectangle
inside() {
  local x y w h
  read -r x y w h <<<"$(geometry "$2")"
  if [ -z "$h" ] || [ "$x" -lt "$3" ] || [ "$y" -lt "$4" ] || [ $((x + w)) -gt "$5" ] || [ $((y + h)) -gt "$6" ]; then
    fail "$label: $1 at ${x:-?},${y:-?} ${w:-?}x${h:-?} is not within $3,$4 - $5,$6"
    return 1
  fi
  echo "view-scaled: $label: $1 ${w}x$h at $x,$y"
}

# A new visible window with this title (not the main window), within 10 s.
find_window() {
  local w
  for _ in $(seq 50); do
    for w in $(xdotool search --onlyvisible --name "$1" 2>/dev/null); do
      [ "$w" != "$main" ] && { echo "$w"; return 0; }
    done
    sleep 0.2
  done
  return 1
}
gone() {
  for _ in $(seq 50); do xdotool getwindowgeometry "$1" >/dev/null 2>&1 || return 0
    xdotool search --onlyvisible --name "$2" 2>/dev/null | grep -qx "$1" || return 0
    sleep 0.2; done
  return 1
}
press() {  # a key for the main window, after a click into its picture (as a user would)
  local x y w h
  read -r x y w h <<<"$(geometry "$main")"
  xdotool mousemove $((x + w / 2)) $((y + h * 3 / 4)) click 1
  sleep 0.6  # longer than a double click
  xdotool key "$1"
}

# check <key> <title> <what>: a fresh start, the key in the main window opens
# a window with that title, which lies on the screen.
check() {
  local w
  start_program "$tmp" "$scale"
  if [ -z "$main" ]; then fail "$label: the main window did not appear"; stop_program; return; fi
  sleep 1
  if [ "$1" = none ]; then
    inside "$3" "$main" 0 0 $W $H
  else
    press "$1"
    if w=$(find_window "$2"); then
      sleep 0.5
      inside "$3" "$w" 0 0 $W $H
      [ "$2" = '^File Save$' ] && [ "$scale" = 2 ] && [ "$mode" = none ] && import -window root "$build/view-scaled-save-2x.png"
    else fail "$label: $1 did not open $3"; fi
  fi
  stop_program
}
stop_program() {
  [ -n "$app" ] && kill "$app" 2>/dev/null && wait "$app" 2>/dev/null
  app=""
  rm -f "$tmp/pixoran.ini" "$tmp/pixoran.pal"
}

run() {  # run <scale> <wm: none|openbox>
  scale=$1 mode=$2 W=1600 H=1200
  label="${scale}x, $mode"
  tmp="$top/$scale-$mode"
  mkdir -p "$tmp"
  start_display "$tmp" -screen 0 ${W}x${H}x24
  if [ "$mode" = openbox ]; then
    start_openbox "$tmp/wm.log" --sm-disable
  fi
  check none '^Pixoran V1.21$' "main window"
  check o '^Open File$' "Open File"
  check s '^File Save$' "File Save"
  check c '^Cropping Error$' "message box"  # C without a selection answers with a box
  check h '^Pixoran Help$' "Help"
  check i '^Image Information$' "Image Information"
  stop
}

for mode in none openbox; do
  for scale in 1 1.25 1.5 2; do run "$scale" "$mode"; done
done

# Two monitors of 1024 x 768 side by side (an X server with the dummy driver,
# two RandR outputs; Xvfb keeps a single monitor) at 1.5x: the main window
# dragged onto the right one; Open File and File Save then open there.
label="two monitors, 1.5x"
tmp="$top/monitors"
mkdir -p "$tmp"
cat >"$tmp/xorg.conf" <<'CONF'
Section "ServerFlags"
  Option "DontVTSwitch" "true"
  Option "AutoAddDevices" "false"
EndSection
Section "Device"
  Identifier "card"
  Driver "dummy"
  VideoRam 32000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "card"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 2048 768
  EndSubSection
EndSection
CONF
Xorg -noreset -config "$tmp/xorg.conf" -logfile "$tmp/xorg.log" -displayfd 5 5>"$tmp/display" >"$tmp/xorg.out" 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$tmp/display")"
xrandr --addmode DUMMY1 1024x768 >/dev/null 2>&1
xrandr --output DUMMY0 --mode 1024x768 --pos 0x0 --output DUMMY1 --mode 1024x768 --pos 1024x0 >/dev/null 2>&1
if [ "$(xrandr --listmonitors 2>/dev/null | head -n1)" != "Monitors: 2" ]; then
  fail "$label: the X server did not give two monitors"
else
  start_program "$tmp" 1.5
  if [ -z "$main" ]; then
    fail "$label: the main window did not appear"
  else
    sleep 1
    inside "main window" "$main" 0 0 1024 768
    read -r x y w h <<<"$(geometry "$main")"
    xdotool mousemove $((x + w / 2)) $((y + 15)) mousedown 1 sleep 0.2 mousemove $((x + w / 2 + 500)) $((y + 15)) \
      sleep 0.2 mousemove $((x + w / 2 + 1024)) $((y + 15)) sleep 0.2 mouseup 1
    sleep 1
    inside "dragged main window" "$main" 1024 0 2048 768
    press o
    if win=$(find_window '^Open File$'); then
      sleep 0.5
      inside "Open File" "$win" 1024 0 2048 768
      # It covers the main window now; Esc (Cancel) gives the keys back to the main window.
      xdotool windowfocus "$win"
      sleep 0.3
      xdotool key Escape
      sleep 0.5
      xdotool key s
    else fail "$label: O did not open Open File"; fi
    if win=$(find_window '^File Save$'); then sleep 0.5; inside "File Save" "$win" 1024 0 2048 768
    else fail "$label: S (after Esc in Open File) did not open File Save"; fi
  fi
fi
stop

[ $failed -eq 0 ] && echo "view-scaled: ok"
exit $failed
