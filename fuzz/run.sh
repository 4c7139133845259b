#!/usr/bin/env bash
# Fuzzes one target: fuzz/run.sh TARGET SECONDS
# Builds the libFuzzer targets with clang, ASan and UBSan in build-fuzz/,
# starts from the seed corpus and the regression inputs, and keeps what it
# finds in fuzz/out/TARGET (crashes named by content hash).
set -euo pipefail
cd "$(dirname "$0")/.."
target="${1:?usage: fuzz/run.sh TARGET SECONDS}"
seconds="${2:-60}"
# Several runs may start at once: one configure and build at a time.
mkdir -p build-fuzz
(
  flock 9
  if [ ! -f build-fuzz/CMakeCache.txt ]; then
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DPIXORAN_FUZZ=ON -DPIXORAN_SANITIZE=ON \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build build-fuzz --target "fuzz_$target" >/dev/null
) 9>build-fuzz/.build-lock
mkdir -p "fuzz/out/$target/corpus" "fuzz/out/$target/artifacts"
dirs=("fuzz/out/$target/corpus")
[ -d "fuzz/corpus/$target" ] && dirs+=("fuzz/corpus/$target")
[ -d "fuzz/regressions/$target" ] && dirs+=("fuzz/regressions/$target")
export PIXORAN_MAX_PIXELS="${PIXORAN_MAX_PIXELS:-4000000}"
"build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="fuzz/out/$target/artifacts/" "${dirs[@]}"
