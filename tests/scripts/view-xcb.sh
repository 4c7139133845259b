#!/usr/bin/env bash
# The program on a real X display (a private Xvfb), once without a window
# manager and once under openbox: a tiny picture keeps a readable frame,
# the window moves and sizes with the mouse on its drawn frame, a key goes
# through the accelerator table, message boxes and the help window have the
# program's own frame, stay above the windows they belong to and take the
# keyboard, Esc closes the help window, minimising never leaves loads
# stale, and Alt+F4 quits. Usage: view-xcb.sh <build dir>
set -uo pipefail
. "$(dirname "$0")/../support/openbox.sh"  # start_openbox
build=${1:-build}
for tool in Xvfb xdotool xwininfo xprop openbox; do
  command -v "$tool" >/dev/null || { echo "view-xcb: $tool is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done
tmp=$(mktemp -d)
xvfb="" wm="" app=""
stop_session() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  [ -n "$wm" ] && kill "$wm" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  app="" wm="" xvfb=""
}
trap 'stop_session; rm -rf "$tmp"' EXIT

# The program runs from a copy so that its settings file is a fresh one.
mkdir -p "$tmp/app" "$tmp/pics"
cp "$build/pixoran" "$build/PIXORAN.HLP" "$tmp/app/"
convert -size 70x46 gradient:red-blue "$tmp/pics/tiny.gif"
convert -size 300x200 gradient:green-yellow "$tmp/pics/wide.gif"

session=""
# VIEW_SHOTS=<dir> keeps screenshots of the steps (and of a failure) there.
shot() { [ -n "${VIEW_SHOTS:-}" ] && import -window root "$VIEW_SHOTS/${session// /-}-$1.png"; return 0; }
# The program's windows, topmost first, with their places and names: what a
# failure report needs to tell a lost click from a window in the way.
windows() {
  local id
  for id in $(stacking); do
    xwininfo -id "$id" 2>/dev/null | awk -v id="$id" '
      /xwininfo: Window id/ { sub(/.*"/, ""); } /Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
      /Width:/ { w = $NF } /Height:/ { h = $NF } /Map State/ { m = $NF }
      END { printf "  %s %sx%s at %s,%s %s\n", id, w, h, x, y, m }'
    xprop -id "$id" WM_NAME 2>/dev/null | sed 's/^/    /'
  done >&2
}
fail() { echo "view-xcb ($session): $*" >&2; windows; shot failed; cat "$tmp/app.log" >&2; exit 1; }
geometry() {  # x y width height of a window
  xdotool getwindowgeometry --shell "$1" | awk -F= '/^(X|Y|WIDTH|HEIGHT)=/{printf "%s ", $2}'
}
find_window() { timeout 10 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n1; }
gone() {  # waits until no visible window has the name
  for _ in $(seq 50); do
    [ -z "$(xdotool search --onlyvisible --name "$1" 2>/dev/null)" ] && return 0
    sleep 0.1
  done
  return 1
}
# Window ids, topmost first, as the window manager (or, without one, the
# X server) stacks them.
stacking() {
  if [ -n "$wm" ]; then
    xprop -root _NET_CLIENT_LIST_STACKING | tr -d ',' | tr ' ' '\n' | grep '^0x' | tac
  else
    xwininfo -root -children | awk '/^ +0x/{print $1}'
  fi
}
above() {  # window $1 is stacked above window $2
  local a b
  a=$(printf '0x%x' "$1") b=$(printf '0x%x' "$2")
  local order
  order=$(stacking | sed 's/^0x0*/0x/' | grep -n -x -e "$a" -e "$b" | cut -d: -f2 | head -n1)
  [ "$order" = "$a" ]
}
undecorated() {  # the window manager adds no frame of its own
  [ -z "$wm" ] && return 0
  local ext
  ext=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed 's/.*= //')
  [ -z "$ext" ] || [ "$ext" = "0, 0, 0, 0" ] || [[ "$ext" == *"not found"* ]]
}
drag() {  # press at $1,$2, move through $3,$4 to $5,$6, release; a window manager moving the window needs the pauses
  xdotool mousemove "$1" "$2" mousedown 1
  sleep 0.3
  xdotool mousemove "$3" "$4"
  sleep 0.3
  xdotool mousemove "$5" "$6"
  sleep 0.3
  xdotool mouseup 1
}
click_in() {  # a click at the middle of a window, which gives it the keyboard
  read -r cx cy cw ch <<<"$(geometry "$1")"
  xdotool mousemove $((cx + cw / 2)) $((cy + ch / 2 + 10)) click 1
  sleep 0.3
}

run_session() {
  session=$1
  rm -f "$tmp/display" "$tmp/app/pixoran.ini" "$tmp/app/pixoran.pal"
  Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$tmp/display")"
  unset QT_QPA_PLATFORM
  if [ "$session" = openbox ]; then
    start_openbox "$tmp/wm.log"
  fi

  (cd "$tmp/pics" && exec "$tmp/app/pixoran" tiny.gif) >"$tmp/app.log" 2>&1 &
  app=$!
  win=$(timeout 20 xdotool search --sync --onlyvisible --name '^Pixoran V1.21 - tiny.gif$' | head -n1)
  [ -n "$win" ] || fail "the main window did not appear"
  sleep 1
  undecorated "$win" || fail "the main frame got the window manager's decoration"
  read -r x y w h <<<"$(geometry "$win")"
  # 70 x 46 pixels: the frame keeps room for its buttons and a readable title.
  [ "$w" -ge 200 ] || fail "tiny picture: frame only $w pixels wide"

  # Drag the title bar 120 pixels left and 60 up.
  drag $((x + 40)) $((y + 12)) $((x - 20)) $((y - 18)) $((x - 80)) $((y + 12 - 60))
  sleep 1
  read -r x2 y2 w2 h2 <<<"$(geometry "$win")"
  [ "$x2" -eq $((x - 120)) ] && [ "$y2" -eq $((y - 60)) ] || fail "title drag: $x,$y -> $x2,$y2"

  # Drag the bottom right corner 80 pixels out each way.
  drag $((x2 + w2 - 1)) $((y2 + h2 - 1)) $((x2 + w2 + 40)) $((y2 + h2 + 40)) $((x2 + w2 + 79)) $((y2 + h2 + 79))
  sleep 1
  read -r x3 y3 w3 h3 <<<"$(geometry "$win")"
  [ "$w3" -eq $((w2 + 80)) ] && [ "$h3" -eq $((h2 + 80)) ] || fail "border drag: ${w2}x$h2 -> ${w3}x$h3"

  # A quick click on the title bar while the window manager is busy (stopped
  # here): the release comes before the manager takes the mouse, and the
  # window must not follow the mouse afterwards.
  if [ -n "$wm" ]; then
    kill -STOP "$wm"
    xdotool mousemove $((x3 + 40)) $((y3 + 12)) click 1
    sleep 0.5
    kill -CONT "$wm"
    sleep 0.5
    xdotool mousemove $((x3 + 140)) $((y3 + 112))
    sleep 0.3
    xdotool mousemove $((x3 + 200)) $((y3 + 150))
    sleep 1
    read -r x4 y4 _ _ <<<"$(geometry "$win")"
    [ "$x4,$y4" = "$x3,$y3" ] || fail "after a quick click on the title bar the window followed the mouse: $x3,$y3 -> $x4,$y4"
  fi

  # "I" is Image Info in the main window's accelerator table.
  click_in "$win"
  xdotool key i
  info=$(find_window '^Image Information$')
  [ -n "$info" ] || fail "I did not show Image Information"

  # A message box: the program's frame, above the main window, and Return
  # answers it.
  click_in "$win"
  xdotool key c
  box=$(find_window '^Cropping Error$')
  [ -n "$box" ] || fail "C without a selection showed no box"
  sleep 0.5
  above "$box" "$win" || fail "the Cropping Error box is below the main window"
  undecorated "$box" || fail "the message box got the window manager's decoration"
  xdotool key Return
  gone '^Cropping Error$' || fail "Return did not dismiss the Cropping Error box"

  # File Save on the loaded file: the dialog opens with its format (GIF);
  # Return presses Save, the overwrite question comes above the dialog,
  # which stays above the main window, and Return answers Yes.
  click_in "$win"
  xdotool key s
  dlg=$(find_window '^File Save$')
  [ -n "$dlg" ] || fail "S showed no File Save dialog"
  sleep 0.5
  xdotool key Return
  ask=$(find_window '^Save File Warning$')
  [ -n "$ask" ] || fail "saving over tiny.gif asked nothing"
  sleep 0.5
  above "$ask" "$dlg" || fail "the overwrite question is below the File Save dialog"
  above "$dlg" "$win" || fail "the File Save dialog is below the main window"
  xdotool key Return
  gone '^File Save$' || fail "Yes did not end the File Save dialog"
  sleep 1
  [ "$(head -c 6 "$tmp/pics/tiny.gif")" = GIF87a ] || fail "tiny.gif was not written as a GIF"

  # Help: the program's frame, Esc closes it.
  click_in "$win"
  xdotool key h
  help=$(find_window '^Pixoran Help$')
  [ -n "$help" ] || fail "H showed no help window"
  sleep 0.5
  undecorated "$help" || fail "the help window got the window manager's decoration"
  xdotool key Escape
  gone '^Pixoran Help$' || fail "Esc did not close the help window"

  # The drawn minimise button: a window manager minimises (and activation
  # restores); without one the command is refused. Loads go on either way.
  read -r x y w h <<<"$(geometry "$win")"
  xdotool mousemove $((x + w - 4 - 22 - 11)) $((y + 4 + 11)) click 1
  sleep 1
  if [ -n "$wm" ]; then
    xwininfo -id "$win" | grep -q IsViewable && fail "the minimise button did not minimise"
    xdotool windowactivate "$win"
    sleep 1
  fi
  xwininfo -id "$win" | grep -q IsViewable || fail "the main window is not on the screen after minimising"
  shot minimised
  click_in "$win"
  xdotool key o
  open=$(find_window '^Open File$')
  [ -n "$open" ] || fail "O showed no Open File dialog"
  sleep 0.5
  shot open-file
  # The file list holds tiny.gif and wide.gif. On a busy machine a double
  # click can arrive as two single clicks, a window manager can still be
  # placing the dialog, or a load can take a while to retitle: the rows are
  # tried again, three rounds at most, each from the dialog's place then.
  for round in 1 2 3; do
    for row in 0 1; do
      read -r ox oy ow oh <<<"$(geometry "$open")"
      # A load activates the main window: the dialog's title bar brings it back up.
      xdotool mousemove $((ox + ow / 2)) $((oy + 12)) click 1
      sleep 0.5
      xdotool mousemove $((ox + 320)) $((oy + 111 + 13 * row)) click --repeat 2 --delay 80 1
      [ -n "$(timeout 6 xdotool search --sync --onlyvisible --name '^Pixoran V1.21 - wide.gif$' 2>/dev/null)" ] && break 2
    done
    echo "view-xcb ($session): wide.gif not loaded in round $round; trying the rows again"
    windows
  done
  [ -n "$(xdotool search --onlyvisible --name '^Pixoran V1.21 - wide.gif$')" ] || fail "wide.gif did not load"
  read -r x y w h <<<"$(geometry "$win")"
  [ "$w" -eq 308 ] || fail "after minimising, a load left the window ${w}x$h"

  # Alt+F4 quits with exit code 0.
  click_in "$win"
  xdotool key alt+F4
  for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$app" 2>/dev/null && fail "Alt+F4 did not end the program"
  wait "$app"
  rc=$?
  app=""
  [ $rc -eq 0 ] || fail "exit code $rc"
  stop_session
  echo "view-xcb ($session): ok"
}

run_session "no window manager"
run_session openbox
