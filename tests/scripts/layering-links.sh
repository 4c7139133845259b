#!/usr/bin/env bash
# The folder libraries call one way, as they include: a library may use only
# symbols that it or a library below it defines. This catches what the
# include check cannot see, a function declared in a lower folder's header
# but defined in a folder above. Fails on a symbol a library needs that only
# a library of its own rank or above defines, unless
# tests/scripts/layering-links-known.txt lists it (library, symbol); an entry
# there that no longer occurs fails too. Usage: layering-links.sh <build dir>
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
cd "$(dirname "$0")/../.."
# The same ranks as layering.sh; view is the Qt side of platform.
rank() {
  case "$1" in
    platform) echo 0 ;; picture|resources|view) echo 1 ;; imageops) echo 2 ;; formats) echo 3 ;; core) echo 4 ;;
    dialogs|print) echo 5 ;; app) echo 6 ;;
  esac
}
libs="platform picture resources view imageops formats core dialogs print app"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for lib in $libs; do
  a="$build/libpixoran_$lib.a"
  if [ ! -f "$a" ]; then
    echo "layering-links: $a is missing (build first)"; exit 1
  fi
  # Strong definitions only: inline functions and templates (weak) are
  # defined wherever they are used.
  nm -g --defined-only "$a" 2>/dev/null | awk 'NF == 3 && $2 !~ /^[UwWvV]$/ {print $3}' | sort -u >"$work/def.$lib"
  nm -u "$a" 2>/dev/null | awk '$1 == "U" {print $2}' | sort -u | comm -23 - "$work/def.$lib" >"$work/need.$lib"
done
for lib in $libs; do
  for other in $libs; do
    [ "$other" = "$lib" ] && continue
    [ "$(rank "$other")" -ge "$(rank "$lib")" ] || continue
    comm -12 "$work/need.$lib" "$work/def.$other" | c++filt | sed "s/^/$lib /"
  done
done | sort -u >"$work/found"
known=tests/scripts/layering-links-known.txt
{ grep -v "^#" "$known" || true; } | sort -u >"$work/known"
status=0
if new=$(comm -23 "$work/found" "$work/known") && [ -n "$new" ]; then
  echo "layering-links: symbols a library takes from a library above it:"; echo "$new"; status=1
fi
if gone=$(comm -13 "$work/found" "$work/known") && [ -n "$gone" ]; then
  echo "layering-links: $known lists symbols no longer taken; remove them:"; echo "$gone"; status=1
fi
[ $status = 0 ] && echo "layering-links: ok ($(wc -l <"$work/found") known upward symbols left)"
exit $status
