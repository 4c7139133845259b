#!/usr/bin/env bash
# The batch conversion as a real process on a machine without a display:
# "pixoran -b in.gif out.bmp" writes a 256-colour OS/2 2.x bitmap and exits 0;
# a missing input reports on standard error and converts the built-in picture.
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
src="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d /tmp/pixoran-batch-XXXXXX)"
trap 'rm -rf "$work"' EXIT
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
fi
[ $status = 0 ] && echo "batch conversion: ok"
exit $status
