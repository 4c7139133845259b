#!/usr/bin/env python3
"""Writes the hostile JPEG fixtures into hostile/ beside this script.
The progressive base file comes from cjpeg (libjpeg-turbo-progs)."""
import os, struct, subprocess

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "hostile")
os.makedirs(here, exist_ok=True)

def seg(marker, payload):
    return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload

dqt = seg(0xDB, b"\x00" + b"\x01" * 64)
def sof(marker, w, h, comps=1):
    body = struct.pack(">BHHB", 8, h, w, comps)
    for i in range(comps):
        body += bytes([i + 1, 0x11, 0])
    return seg(marker, body)
sos1 = seg(0xDA, bytes([1, 1, 0x00, 0, 63, 0]))
SOI, EOI = b"\xFF\xD8", b"\xFF\xD9"

# A tiny progressive grey picture from cjpeg; its first (DC) scan is repeated.
pgm = b"P5\n8 8\n255\n" + bytes(range(0, 256, 4))
base = subprocess.run(["cjpeg", "-grayscale", "-progressive"], input=pgm, capture_output=True, check=True).stdout
first = base.index(b"\xFF\xDA")
second = base.index(b"\xFF\xDA", first + 2)
head, scan = base[:first], base[first:second]

cases = {
    "65500x65500_no_data.jpg": SOI + dqt + sof(0xC0, 65500, 65500, 3)[:4] + sof(0xC0, 65500, 65500, 3)[4:] + seg(0xDA, bytes([3, 1, 0, 2, 0, 3, 0, 0, 63, 0])) + EOI,
    "10000_scans.jpg": head + scan * 10000 + EOI,
    "only_soi.jpg": b"\xFF\xD8\xFF",
    "no_sof.jpg": SOI + dqt + sos1 + b"\x00" * 16 + EOI,
    "sof_zero_components.jpg": SOI + dqt + seg(0xC0, struct.pack(">BHHB", 8, 8, 8, 0)) + sos1 + EOI,
    "segment_length_past_end.jpg": SOI + b"\xFF\xE1\xFF\xFF" + b"abc",
    "segment_length_1.jpg": SOI + b"\xFF\xE0\x00\x01" + dqt + sof(0xC0, 8, 8) + sos1 + EOI,
    "huge_width_tiny_height.jpg": SOI + dqt + sof(0xC0, 65500, 1) + sos1 + b"\x00" * 8 + EOI,
    "garbage_scan_data.jpg": SOI + dqt + sof(0xC0, 64, 64) + sos1 + bytes((i * 97) & 0xFF for i in range(3000)).replace(b"\xFF", b"\xFE") + EOI,
    "twelve_bit.jpg": SOI + dqt + seg(0xC0, struct.pack(">BHHB", 12, 8, 8, 1) + bytes([1, 0x11, 0])) + sos1 + EOI,
    "cmyk_four_components.jpg": SOI + dqt + sof(0xC0, 8, 8, 4) + seg(0xDA, bytes([4, 1, 0, 2, 0, 3, 0, 4, 0, 0, 63, 0])) + b"\x00" * 64 + EOI,
    "restart_interval_0xffff.jpg": SOI + dqt + seg(0xDD, b"\xFF\xFF") + sof(0xC0, 16, 16) + sos1 + b"\xFF\xD0" * 50 + EOI,
}
# A colour progressive picture of 8 x 8 whose frame claims 13377 x 13377:
# inside the pixel limit, but its coefficient arrays would take 1 GB.
ppm = b"P6\n8 8\n255\n" + bytes((i * 37) & 0xFF for i in range(192))
colour = subprocess.run(["cjpeg", "-progressive", "-sample", "1x1"], input=ppm, capture_output=True, check=True).stdout
sof2 = colour.index(b"\xFF\xC2")
cases["13377x13377_progressive.jpg"] = colour[:sof2 + 5] + struct.pack(">HH", 13377, 13377) + colour[sof2 + 9:]
for name, data in cases.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
