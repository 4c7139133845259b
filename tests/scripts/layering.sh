#!/usr/bin/env bash
# The folders depend one way: a folder may include headers of the folders
# below it only. Fails on an include of a folder above (or beside) the one
# that includes it, unless tests/scripts/layering-known.txt lists it; an
# entry there that no longer occurs fails too, so the list only shrinks.
set -euo pipefail
cd "$(dirname "$0")/../.."
# Lowest first; folders of one rank stand side by side and include nothing
# of each other (app, the program's top, and cli, the converter, are the two
# programs' own code).
rank() {
  case "$1" in
    platform) echo 0 ;; picture|resources) echo 1 ;; imageops) echo 2 ;; formats) echo 3 ;;
    core) echo 4 ;; dialogs|print) echo 5 ;; app|cli) echo 6 ;; *) echo "" ;;
  esac
}
folders="platform picture resources imageops formats core dialogs print app cli"
# Every top-level folder with C++ sources has a rank: a new one is not left
# unchecked. Tests, benchmarks and fuzz targets sit above everything.
status=0
for dir in */; do
  dir=${dir%/}
  case "$dir" in tests|bench|fuzz|build*) continue ;; esac
  [ -n "$(rank "$dir")" ] && continue
  if find "$dir" \( -name '*.cpp' -o -name '*.h' \) -print -quit | grep -q .; then
    echo "layering: $dir/ has sources but no rank in $0"; status=1
  fi
done
found=$(mktemp)
trap 'rm -f "$found"' EXIT
for dir in $folders; do
  from=$(rank "$dir")
  while IFS= read -r line; do
    file=${line%%:*}
    header=$(sed -n 's/^#include "\([^"]*\)".*/\1/p' <<<"${line#*:}")
    folder=${header%%/*}
    [ "$folder" = "$header" ] && continue
    to=$(rank "$folder")
    [ -n "$to" ] || continue
    if [ "$folder" != "$dir" ] && [ "$to" -ge "$from" ]; then echo "$file $header"; fi
  done < <(grep -rH '^#include "' "$dir" --include='*.cpp' --include='*.h' || true)
done | sort -u >"$found"
known=tests/scripts/layering-known.txt
if new=$(comm -23 "$found" <(grep -v '^#' "$known" | sort -u)) && [ -n "$new" ]; then
  echo "layering: includes of a folder above the including one:"; echo "$new"; status=1
fi
if gone=$(comm -13 "$found" <(grep -v '^#' "$known" | sort -u)) && [ -n "$gone" ]; then
  echo "layering: $known lists includes that are gone; remove them:"; echo "$gone"; status=1
fi
[ $status = 0 ] && echo "layering: ok ($(wc -l <"$found") known upward includes left)"
exit $status
