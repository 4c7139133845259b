#!/usr/bin/env bash
# The Debian package: built by CPack, it holds the installed tree under
# /usr, and its Depends are exactly the packages of the shared libraries
# the two programs link (plus Qt's platform plugins, loaded at start, and
# libcups2, opened to print). On
# CI's machine (CI=true, root) it is also installed for real, run, and
# removed again; elsewhere apt only simulates the installation. Usage: debian-package.sh <build dir>
set -uo pipefail
build=${1:-build}
for tool in cpack dpkg-deb dpkg-shlibdeps readelf; do
  command -v "$tool" >/dev/null || { echo "debian-package: $tool is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done
tmp=$(mktemp -d)
installed=""
cleanup() {
  [ -n "$installed" ] && apt-get remove -y -qq pixoran >/dev/null 2>&1
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "debian-package: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$tmp"/out/pixoran_*.deb 2>/dev/null | head -n1)
[ -n "$deb" ] || fail "no package was built"

# Contents: the programs, the help library and the desktop files under /usr.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||' >"$tmp/contents"
for f in usr/bin/pixoran usr/bin/pixoran-convert usr/share/pixoran/PIXORAN.HLP \
         usr/share/applications/pixoran.desktop usr/share/mime/packages/pixoran.xml \
         usr/share/icons/hicolor/48x48/apps/pixoran.png usr/share/icons/hicolor/scalable/apps/pixoran.svg \
         usr/share/man/man1/pixoran.1 usr/share/man/man1/pixoran-convert.1 \
         usr/share/bash-completion/completions/pixoran-convert; do
  grep -qx "$f" "$tmp/contents" || fail "the package lacks /$f"
done
grep -v '^usr/' "$tmp/contents" | grep -v '^$' && fail "the package installs outside /usr"
[ "$(dpkg-deb -f "$deb" Package)" = pixoran ] || fail "package name"

# Depends: exactly the packages that own the libraries the programs need.
dpkg-deb -x "$deb" "$tmp/root"
libs() {
  for exe in "$tmp/root/usr/bin/pixoran" "$tmp/root/usr/bin/pixoran-convert"; do
    readelf -d "$exe" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'
  done | sort -u
}
owner() {  # the package that owns a library, by the path the loader finds
  local path
  path=$(ldconfig -p | awk -v n="$1" '$1 == n && /x86-64|x86_64|aarch64|64bit/ {print $NF; exit}')
  [ -n "$path" ] || path=$(ldconfig -p | awk -v n="$1" '$1 == n {print $NF; exit}')
  [ -n "$path" ] || return 1
  local real
  real=$(readlink -f "$path")
  for p in "$path" "$real" "/usr$path" "/usr$real" "${path#/usr}" "${real#/usr}"; do
    dpkg -S "$p" 2>/dev/null | head -n1 | cut -d: -f1 && return 0
  done
  return 1
}
for lib in $(libs); do
  pkg=$(owner "$lib") || fail "no package owns $lib"
  echo "$pkg"
done | sort -u >"$tmp/linked"
dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep . | sort -u >"$tmp/depends"
(cat "$tmp/linked"; echo qt6-qpa-plugins; echo libcups2) | sort -u >"$tmp/expected"
diff -u "$tmp/expected" "$tmp/depends" >&2 || fail "Depends differs from the linked libraries' packages (+ only in Depends)"

# apt accepts it here: every dependency resolves (a dry run, nothing installed).
apt-get install -s "$deb" >"$tmp/simulate.log" 2>&1 && grep -q '^Inst pixoran ' "$tmp/simulate.log" \
  || { cat "$tmp/simulate.log" >&2; fail "apt-get install -s does not accept the package"; }

if [ "${CI:-}" = true ] && [ "$(id -u)" -eq 0 ] && ! dpkg-query -W pixoran >/dev/null 2>&1; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >"$tmp/apt.log" 2>&1 || { cat "$tmp/apt.log" >&2; fail "apt-get install failed"; }
  installed=yes
  /usr/bin/pixoran --version | grep -q 'Pixoran V1.21' || fail "the installed pixoran does not run"
  printf 'P1\n2 2\n0 1\n1 0\n' >"$tmp/in.pbm"
  /usr/bin/pixoran-convert "$tmp/in.pbm" "$tmp/out.gif" || fail "the installed pixoran-convert does not run"
  dpkg -L pixoran | grep -q "/man1/pixoran-convert.1" || fail "the installed package lists no manual page"
fi
echo "debian-package: ok"
