#!/usr/bin/env bash
# The installed tree: `cmake --install` into a temporary prefix gives the
# expected files; the programs run from it with nothing from the build
# folder (help library found, settings under XDG); the desktop entry and
# the MIME package are valid; the manual pages list exactly the options of
# --help. Usage: install-tree.sh <build dir>
set -uo pipefail
build=${1:-build}
src=$(cd "$(dirname "$0")/../.." && pwd)
for tool in desktop-file-validate update-mime-database xmllint man; do
  command -v "$tool" >/dev/null || { echo "install-tree: $tool is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "install-tree: $*" >&2; exit 1; }

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log" >&2; fail "cmake --install failed"; }

# The file list.
(cd "$prefix" && find . -type f | sed 's|^\./||' | sort) >"$tmp/files"
cat >"$tmp/expected" <<'LIST'
bin/pixoran
bin/pixoran-convert
share/applications/pixoran.desktop
share/bash-completion/completions/pixoran-convert
share/doc/pixoran/README.md
share/doc/pixoran/convert.md
share/icons/hicolor/128x128/apps/pixoran.png
share/icons/hicolor/16x16/apps/pixoran.png
share/icons/hicolor/256x256/apps/pixoran.png
share/icons/hicolor/32x32/apps/pixoran.png
share/icons/hicolor/48x48/apps/pixoran.png
share/icons/hicolor/64x64/apps/pixoran.png
share/icons/hicolor/scalable/apps/pixoran.svg
share/man/man1/pixoran-convert.1
share/man/man1/pixoran.1
share/mime/packages/pixoran.xml
share/pixoran/PIXORAN.HLP
LIST
diff -u "$tmp/expected" "$tmp/files" || fail "the installed files differ from the list"
for size in 16 32 48 64 128 256; do
  file "$prefix/share/icons/hicolor/${size}x$size/apps/pixoran.png" | grep -q "$size x $size" || fail "icon $size is not ${size}x$size"
done

# The programs run from the tree, from elsewhere, without the build folder
# or HELP on any path.
cd "$tmp"
unset HELP
export XDG_CONFIG_HOME=$tmp/config
"$prefix/bin/pixoran" --version | grep -qx 'pixoran (Pixoran V1.21)' || fail "pixoran --version"
"$prefix/bin/pixoran-convert" --version | grep -qx 'pixoran-convert (Pixoran V1.21)' || fail "pixoran-convert --version"
printf 'P2\n4 2\n255\n0 64 128 255\n255 128 64 0\n' >in.pgm
"$prefix/bin/pixoran-convert" in.pgm out.gif || fail "pixoran-convert from the tree failed"
[ -s out.gif ] || fail "pixoran-convert wrote nothing"
# The batch mode creates the help instance like a normal start: a missing
# help library shows "Couldn't create help"; in the tree it is found.
QT_QPA_PLATFORM=offscreen timeout 60 "$prefix/bin/pixoran" -b in.pgm out.bmp >batch.log 2>&1 || fail "pixoran -b: $(cat batch.log)"
grep -q "help" batch.log && fail "the installed program did not find its help library: $(cat batch.log)"
[ -s out.bmp ] || fail "pixoran -b wrote nothing"
# Its settings go to the configuration directory, never beside the program.
[ -f "$tmp/config/pixoran/pixoran.ini" ] || fail "no settings file under XDG_CONFIG_HOME"
[ "$(stat -c %s "$tmp/config/pixoran/pixoran.ini")" -eq 4236 ] || fail "the settings file is not 4236 bytes"
ls "$prefix/bin" | grep -q '\.ini\|\.pal' && fail "files written beside the installed program"
mv "$prefix/share/pixoran/PIXORAN.HLP" "$tmp/hidden.hlp"
QT_QPA_PLATFORM=offscreen timeout 60 "$prefix/bin/pixoran" -b in.pgm out2.bmp >batch2.log 2>&1
grep -q "Couldn't create help" batch2.log || fail "without the help library no help error was shown (the test proves nothing)"
mv "$tmp/hidden.hlp" "$prefix/share/pixoran/PIXORAN.HLP"

# Desktop entry and MIME package.
desktop-file-validate "$prefix/share/applications/pixoran.desktop" || fail "desktop-file-validate"
xmllint --noout "$prefix/share/mime/packages/pixoran.xml" || fail "the MIME package is not well-formed XML"
mkdir -p "$tmp/data/mime/packages"
ln -s data/mime "$tmp/mime"
cp "$prefix/share/mime/packages/pixoran.xml" "$tmp/mime/packages/"
XDG_DATA_DIRS=$tmp/data XDG_DATA_HOME=$tmp/data update-mime-database "$tmp/data/mime" >"$tmp/mime.log" 2>&1 || { cat "$tmp/mime.log" >&2; fail "update-mime-database failed"; }
[ -s "$tmp/mime.log" ] && { cat "$tmp/mime.log" >&2; fail "update-mime-database warned about the package"; }
for t in image/x-utah-rle application/x-pixoran-slideshow; do
  [ -f "$tmp/mime/$t.xml" ] || fail "$t is not in the built database"
done
grep -q ':\*\.sls$' "$tmp/mime/globs2" || fail "*.sls glob missing"
grep -q 'image/x-utah-rle' "$tmp/mime/magic" || fail "Utah RLE magic missing"
# Every type the desktop entry lists is known: freedesktop's or ours.
for t in $(sed -n 's/^MimeType=//p' "$prefix/share/applications/pixoran.desktop" | tr ';' ' '); do
  [ -f "/usr/share/mime/$t.xml" ] || [ -f "$tmp/mime/$t.xml" ] \
    || grep -q "alias type=\"$t\"" /usr/share/mime/packages/freedesktop.org.xml \
    || fail "MimeType lists $t, which no MIME package defines"
done

# Manual pages: the option words of each page are exactly those of --help.
help_options() {  # option words at the start of --help's option lines
  grep -E '^ +-' | grep -oE '(^|[ ,])--?[a-zA-Z][a-zA-Z0-9-]*' | sed 's/^[ ,]*//' | sort -u
}
man_options() {  # option words set in bold in the .TP tags of a page
  awk 'prev == ".TP" { print } { prev = $1 }' "$1" | sed 's/\\-/-/g' \
    | grep -oE '\\fB-[-a-zA-Z0-9]+' | sed 's/^\\fB//' | sort -u
}
for prog in pixoran pixoran-convert; do
  "$prefix/bin/$prog" --help | help_options >"$tmp/$prog.help"
  man_options "$prefix/share/man/man1/$prog.1" >"$tmp/$prog.man"
  [ -s "$tmp/$prog.help" ] || fail "$prog --help lists no options"
  diff -u "$tmp/$prog.help" "$tmp/$prog.man" >"$tmp/$prog.diff" \
    || { cat "$tmp/$prog.diff" >&2; fail "$prog.1 and $prog --help list different options (- only in --help, + only in the page)"; }
  man -l "$prefix/share/man/man1/$prog.1" 2>&1 >/dev/null | grep . && fail "$prog.1 has formatting warnings"
done

# Bash completion: options and format names come from the program.
(
  PATH=$prefix/bin:$PATH
  source "$prefix/share/bash-completion/completions/pixoran-convert"
  COMP_WORDS=(pixoran-convert --tiff); COMP_CWORD=1; _pixoran_convert
  [ "${COMPREPLY[*]}" = "--tiff-compression" ] || { echo "option completion: ${COMPREPLY[*]}"; exit 1; }
  COMP_WORDS=(pixoran-convert -f g); COMP_CWORD=2; _pixoran_convert
  [ "${COMPREPLY[*]}" = "gif" ] || { echo "format completion: ${COMPREPLY[*]}"; exit 1; }
) || fail "bash completion"
echo "install-tree: ok"
