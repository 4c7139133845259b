#!/usr/bin/env bash
# The batch conversion as a real process on a machine without a display:
# "pixoran -b in.gif out.bmp" writes a 256-colour OS/2 2.x bitmap and exits 0;
# a missing input reports on standard error and converts the built-in picture.
set -euo pipefail
trap 'echo "batch-convert: line $LINENO ended the script (status $?)" >&2' ERR
build="$(cd "${1:-build}" && pwd)"
src="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d /tmp/pixoran-batch-XXXXXX)"
# The small tmpfs below is unmounted however the script ends.
trap 'umount -l "$work/small" 2>/dev/null || true; rm -rf --one-file-system "$work"' EXIT
# A private copy of the program keeps its settings and colour files in $work.
cp "$build/pixoran" "$work/pixoran"
cp "$src/resources/PIXORAN.HLP" "$work/"
# A 61 x 37 GIF87a of many colours, coded with 9-bit codes and frequent clears.
python3 - "$work/in.gif" <<'PY'
import struct, sys
w, h = 61, 37
pal = bytes(v for i in range(256) for v in ((i * 37) % 256, (i * 91) % 256, (i * 53) % 256))
px = [((x // 4) + (y // 4) * 7) % 256 for y in range(h) for x in range(w)]
codes = []
for i, p in enumerate(px):
    if i % 250 == 0:
        codes.append(256)
    codes.append(p)
codes.append(257)
bits = n = 0
lzw = bytearray()
for c in codes:
    bits |= c << n
    n += 9
    while n >= 8:
        lzw.append(bits & 255)
        bits >>= 8
        n -= 8
if n:
    lzw.append(bits & 255)
data = bytearray(b"GIF87a" + struct.pack("<HHBBB", w, h, 0xF7, 0, 0) + pal)
data += b"," + struct.pack("<HHHHB", 0, 0, w, h, 0) + bytes([8])
for i in range(0, len(lzw), 255):
    data += bytes([len(lzw[i:i + 255])]) + lzw[i:i + 255]
data += b"\x00;"
open(sys.argv[1], "wb").write(data)
PY

u16() { od -An -tu2 -j"$2" -N2 "$1" | tr -d ' '; }
u32() { od -An -tu4 -j"$2" -N4 "$1" | tr -d ' '; }
check_bitmap() {
    local f="$1"
    [ "$(head -c2 "$f")" = "BM" ] || { echo "FAIL: $f is not a bitmap"; return 1; }
    [ "$(u32 "$f" 14)" = 64 ] || { echo "FAIL: $f has no OS/2 2.x header"; return 1; }
    [ "$(u16 "$f" 28)" = 8 ] || { echo "FAIL: $f is not 8 bits per pixel"; return 1; }
    local used; used="$(u32 "$f" 46)"
    [ "$used" = 256 ] || [ "$used" = 0 ] || { echo "FAIL: $f uses $used colours"; return 1; }
}

cd "$work"
status=0
for mode in -b -bs; do
    rm -f out.bmp
    if env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= timeout 120 ./pixoran "$mode" in.gif out.bmp 2>err.txt; then
        check_bitmap out.bmp || status=1
    else
        echo "FAIL: pixoran $mode exited with $?"; cat err.txt; status=1
    fi
done

rm -f out.bmp
if env -u DISPLAY -u WAYLAND_DISPLAY timeout 120 ./pixoran -b missing.gif out.bmp 2>err.txt; then
    grep -q "missing.gif" err.txt || { echo "FAIL: no message for a missing input"; status=1; }
    check_bitmap out.bmp || status=1
else
    echo "FAIL: a missing input ended the conversion with $?"; status=1
fi
# A target that is a symbolic link stays one, and the file it names is replaced.
echo old > real.bmp
ln -s real.bmp link.bmp
env -u DISPLAY -u WAYLAND_DISPLAY timeout 120 ./pixoran -b in.gif link.bmp 2>err.txt || true
[ -L link.bmp ] || { echo "FAIL: the link was replaced"; status=1; }
check_bitmap real.bmp || status=1

# A failed write (a full disk, then a read-only directory) keeps the old file
# and leaves no temporary file; small tmpfs mounts hold for root too.
mkdir small
if mount -t tmpfs -o size=64k tmpfs small 2>/dev/null; then
    python3 -c "import random; random.seed(3); open('big.ppm','wb').write(b'P6 500 500 255 ' + bytes(random.randrange(256) for _ in range(750000)))"
    for step in full read-only; do
        echo "old picture" > small/keep.bmp
        [ $step = read-only ] && mount -o remount,ro small
        env -u DISPLAY -u WAYLAND_DISPLAY timeout 120 ./pixoran -b big.ppm small/keep.bmp 2>err.txt || true
        [ "$(cat small/keep.bmp)" = "old picture" ] || { echo "FAIL: $step: the old file was lost"; status=1; }
        [ "$(ls -A small)" = keep.bmp ] || { echo "FAIL: $step: left $(ls -A small)"; status=1; }
    done
    umount small
else
    echo "batch conversion: cannot mount a small tmpfs here; full-disk and read-only cases skipped"
    [ "${CI:-}" = true ] && { echo "FAIL: CI must run the full-disk cases"; status=1; }
fi
run() { env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= timeout 120 ./pixoran "$@"; }

# Long paths are carried whole: a 300-character input and output are the
# named files (a shortened name would be another file, or none).
long="$work/$(printf 'd%.0s' {1..200})"
mkdir "$long"
in300="$long/$(printf 'i%.0s' $(seq $((300 - ${#long} - 5))))".gif
out300="$long/$(printf 'o%.0s' $(seq $((300 - ${#long} - 5))))".bmp
cp in.gif "$in300"
if run -b "$in300" "$out300" 2>err.txt; then
    check_bitmap "$out300" || status=1
    [ "$(u32 "$out300" 18)" = 61 ] || { echo "FAIL: a long input path read another picture"; status=1; }
else
    echo "FAIL: long paths ended with $?"; cat err.txt; status=1
fi
# Beyond the system's limit: refused with a message and a failure status.
toolong="$long/$(printf 'x%.0s' {1..250})/$(printf 'y%.0s' {1..250})/$(printf 'z%.0s' {1..4000}).bmp"
if run -b in.gif "$toolong" 2>err.txt; then
    echo "FAIL: an output path beyond PATH_MAX succeeded"; status=1
fi
grep -q "File name too long" err.txt || { echo "FAIL: no message for a path beyond PATH_MAX"; status=1; }
rm -rf "$long"

# A backslash in a POSIX name is part of the name.
mkdir back
if run -b in.gif 'back\slash.bmp' 2>err.txt; then
    check_bitmap 'back\slash.bmp' || status=1
    [ -z "$(ls -A back)" ] || { echo "FAIL: the backslash was taken as a separator"; status=1; }
else
    echo "FAIL: a backslash name ended with $?"; status=1
fi
rm -rf back 'back\slash.bmp'

# A FIFO as input is refused at once (the built-in picture is converted).
mkfifo fifo.gif
rc=0; run -b fifo.gif out.bmp 2>err.txt || rc=$?
[ $rc != 124 ] || { echo "FAIL: a FIFO input blocked the conversion"; status=1; }
grep -q "is not a regular file" err.txt || { echo "FAIL: no message for a FIFO input"; cat err.txt; status=1; }
rm -f fifo.gif out.bmp

# A signal while the bitmap is written: the temporary file goes, the old
# file stays, the status is 128 + the signal. (A background job of a script
# starts with SIGINT ignored, and keeps it so: TERM and HUP here, INT is
# tried by tests/cli/robustness_test.cpp.)
python3 -c "import sys; w,h=7000,6000; sys.stdout.buffer.write(b'P5 %d %d 255\n' % (w,h) + bytes((i*7 + i//w) & 255 for i in range(w*h)))" > big.pgm
# The program is stopped as soon as the temporary file is there; when the
# write had already ended by then (a busy machine), it is tried again, so
# that the signal surely comes while the file is being written.
for sig in TERM HUP; do
    caught=0
    for attempt in 1 2 3 4 5; do
        echo "old picture" > keep.bmp
        env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= ./pixoran -b big.pgm keep.bmp 2>/dev/null & pid=$!
        for _ in $(seq 1 60000); do
            ls -A | grep -q '^\.keep\.bmp\..*\.tmp$' && { kill -STOP $pid 2>/dev/null || true; break; }
            kill -0 $pid 2>/dev/null || break
            sleep 0.002
        done
        if ls -A | grep -q '^\.keep\.bmp\..*\.tmp$'; then
            caught=1
            kill -$sig $pid 2>/dev/null || true
            kill -CONT $pid 2>/dev/null || true
        else
            kill -CONT $pid 2>/dev/null || true
        fi
        rc=0; wait $pid || rc=$?
        [ $caught = 1 ] && break
        echo "batch conversion: SIG$sig: the write ended before the signal (attempt $attempt); trying again"
    done
    [ $caught = 1 ] || { echo "FAIL: SIG$sig: the temporary file was never seen while the bitmap was written"; status=1; continue; }
    want=$((128 + $(kill -l $sig)))
    [ $rc = $want ] || { echo "FAIL: SIG$sig: status $rc, not $want"; status=1; }
    [ "$(head -c 11 keep.bmp)" = "old picture" ] && [ "$(wc -c < keep.bmp)" = 12 ] || { echo "FAIL: SIG$sig: the old file was lost"; status=1; }
    ls -A | grep -q '\.tmp$' && { echo "FAIL: SIG$sig: left $(ls -A | grep '\.tmp$')"; status=1; }
done
# Under nohup (SIGHUP ignored) a hang-up does not end the conversion.
echo "old picture" > keep.bmp
(trap '' HUP; exec env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= ./pixoran -b big.pgm keep.bmp 2>/dev/null) & pid=$!
for _ in $(seq 1 60000); do
    ls -A | grep -q '^\.keep\.bmp\..*\.tmp$' && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.002
done
kill -HUP $pid 2>/dev/null || true
rc=0; wait $pid || rc=$?
[ $rc = 0 ] || { echo "FAIL: an ignored SIGHUP ended the conversion ($rc)"; status=1; }
check_bitmap keep.bmp || status=1
rm -f big.pgm keep.bmp

[ $status = 0 ] && echo "batch conversion: ok"
exit $status
