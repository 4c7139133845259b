#!/usr/bin/env bash
# Desktop use in a private HOME and XDG_DATA_DIRS: after installing into a
# temporary prefix, xdg-mime names pixoran.desktop the default for GIF,
# xdg-open starts the program with the picture (the title shows its name,
# on a private Xvfb), and every frame carries the program's icon
# (_NET_WM_ICON, 16 to 128 pixels on the main frame; the Open File dialog's
# own). Usage: desktop-open.sh <build dir>
set -uo pipefail
build=${1:-build}
for tool in Xvfb xdotool xprop xdg-mime xdg-open update-desktop-database update-mime-database; do
  command -v "$tool" >/dev/null || { echo "desktop-open: $tool is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done
tmp=$(mktemp -d)
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
xvfb=$!
opener=""
app=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  [ -n "$opener" ] && kill "$opener" 2>/dev/null
  kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "desktop-open: $*" >&2; cat "$tmp/app.log" >&2 2>/dev/null; exit 1; }

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"
export HOME=$tmp/home XDG_DATA_HOME=$tmp/home/.local/share XDG_CONFIG_HOME=$tmp/home/.config
export XDG_DATA_DIRS=$prefix/share XDG_CONFIG_DIRS=$tmp/etc PATH=$prefix/bin:$PATH
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID QT_QPA_PLATFORM HELP
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
update-desktop-database "$prefix/share/applications" || fail "update-desktop-database"
update-mime-database "$prefix/share/mime" >/dev/null || fail "update-mime-database"

default=$(xdg-mime query default image/gif)
[ "$default" = pixoran.desktop ] || fail "xdg-mime query default image/gif gives '$default'"

for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$tmp/display")"
printf 'P3\n3 2\n255\n255 0 0 0 255 0 0 0 255\n255 255 0 0 255 255 255 0 255\n' >"$tmp/p.ppm"
"$prefix/bin/pixoran-convert" "$tmp/p.ppm" "$tmp/picture.gif" || fail "no test picture"
[ "$(xdg-mime query filetype "$tmp/picture.gif")" = image/gif ] || fail "picture.gif is not image/gif"
(cd "$tmp" && exec xdg-open "$tmp/picture.gif") >"$tmp/app.log" 2>&1 &
opener=$!
win=$(timeout 30 xdotool search --sync --onlyvisible --name '^Pixoran V1.21 - picture.gif$' | head -n1)
[ -n "$win" ] || fail "xdg-open did not show picture.gif in Pixoran"
app=$(xprop -id "$win" _NET_WM_PID | sed -n 's/.* = //p')

# The main frame's icon: the program's icon in every size Qt passes to X
# (it leaves out 256 x 256; task bars take that one from the icon theme).
xprop -id "$win" -notype _NET_WM_ICON >"$tmp/icon" 2>&1
for size in 16 32 48 64 128; do
  grep -q "Icon ($size x $size)" "$tmp/icon" || fail "the main frame's _NET_WM_ICON lacks $size x $size: $(head -c 300 "$tmp/icon")"
done

# O opens the Open File dialog, which has its own icon (one 32 x 32 image).
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool mousemove --window "$win" 50 50 click 1
sleep 0.5
xdotool key o
dlg=$(timeout 10 xdotool search --sync --onlyvisible --name '^Open File$' | head -n1)
[ -n "$dlg" ] || dlg=$(timeout 10 xdotool search --sync --onlyvisible --name 'Open' | grep -v "^$win$" | head -n1)
[ -n "$dlg" ] || fail "O did not show the Open File dialog"
xprop -id "$dlg" -notype _NET_WM_ICON >"$tmp/dlgicon" 2>&1
grep -q "Icon (32 x 32)" "$tmp/dlgicon" || fail "the Open File dialog has no icon: $(head -c 300 "$tmp/dlgicon")"
cmp -s <(sed 1d "$tmp/icon" | head -c 2000) <(sed 1d "$tmp/dlgicon" | head -c 2000) && fail "the Open File dialog shows the program's icon, not its own"
echo "desktop-open: ok"
