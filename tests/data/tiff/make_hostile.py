#!/usr/bin/env python3
"""Writes the hostile TIFF fixtures into hostile/ beside this script."""
import os, random, struct

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "hostile")
os.makedirs(here, exist_ok=True)
SHORT, LONG = 3, 4

def tiff(tags, data=b"", next_ifd=0, self_loop=False):
    """tags: {tag: (type, [values])}; data is placed at offset 8 (strip offsets point there)."""
    blob = bytearray(data)
    base = 8
    entries = []
    for tag in sorted(tags):
        typ, vals = tags[tag]
        size = 2 if typ == SHORT else 4
        fmt = "<H" if typ == SHORT else "<I"
        raw = b"".join(struct.pack(fmt, v) for v in vals)
        if len(raw) <= 4:
            entries.append(struct.pack("<HHI", tag, typ, len(vals)) + raw.ljust(4, b"\0"))
        else:
            if len(blob) % 2:
                blob += b"\0"
            off = base + len(blob)
            blob += raw
            entries.append(struct.pack("<HHII", tag, typ, len(vals), off))
    if len(blob) % 2:
        blob += b"\0"
    ifd_off = base + len(blob)
    nxt = ifd_off if self_loop else next_ifd
    ifd = struct.pack("<H", len(entries)) + b"".join(entries) + struct.pack("<I", nxt)
    return b"II*\0" + struct.pack("<I", ifd_off) + bytes(blob) + ifd

def basic(w, h, bps=8, spp=1, photo=1, comp=1, data=b"", offset=8, count=None, extra=None):
    t = {256: (LONG, [w]), 257: (LONG, [h]), 258: (SHORT, [bps] * max(1, min(spp, 4))), 259: (SHORT, [comp]),
         262: (SHORT, [photo]), 273: (LONG, [offset]), 277: (SHORT, [spp]), 278: (LONG, [h]),
         279: (LONG, [len(data) if count is None else count])}
    if extra:
        t.update(extra)
    return t

rnd = random.Random(11)
def noise(n):
    return bytes(rnd.randrange(256) for _ in range(n))

cases = {}
def add(name, tags, data=b"", **kw):
    cases[name] = tiff(tags, data, **kw)

add("ifd_points_to_itself.tif", basic(4, 4, data=b"\1" * 16), b"\1" * 16, self_loop=True)
add("strip_offset_past_end.tif", basic(4, 4, offset=0xFFFFFF00, count=16))
add("strip_bytecount_past_end.tif", basic(8, 8, data=b"\2" * 8, count=0x00FFFFFF), b"\2" * 8)
add("lzw_bytecount_past_end.tif", basic(8, 8, comp=5, data=noise(8), count=0x7FFFFFFF), noise(8))
bogus = basic(4, 4, data=b"\3" * 16)
for i in range(3000):
    bogus[40000 + i] = (SHORT, [i])
add("thousands_of_bogus_tags.tif", bogus, b"\3" * 16)
for bps in (0, 3, 7, 12, 33):
    add("bits_per_sample_%d.tif" % bps, basic(4, 4, bps=bps, data=b"\4" * 64), b"\4" * 64)
for spp in (0, 2, 5, 65535):
    add("samples_per_pixel_%d.tif" % spp, basic(4, 4, spp=spp, photo=2, data=b"\5" * 64), b"\5" * 64)
for comp, name in ((3, "g3"), (4, "g4")):
    for w in (1, 65535):
        d = noise(180)
        add("%s_random_width_%d.tif" % (name, w), basic(w, 20, bps=1, photo=0, comp=comp, data=d), d)
add("100000x100000.tif", basic(100000, 100000, data=b"\0" * 16), b"\0" * 16)
add("width_0.tif", basic(0, 4, data=b"\0" * 16), b"\0" * 16)
tile = basic(16, 16, data=b"\6" * 64)
for tag in (273, 278, 279):
    del tile[tag]
tile.update({322: (LONG, [1 << 20]), 323: (LONG, [1 << 20]), 324: (LONG, [8]), 325: (LONG, [64])})
add("tile_much_larger_than_image.tif", tile, b"\6" * 64)
tile0 = dict(tile)
tile0.update({322: (LONG, [16]), 323: (LONG, [16]), 324: (LONG, [0xFFFFFF00]), 325: (LONG, [256])})
add("tile_offset_past_end.tif", tile0, b"\6" * 64)
ycc = basic(5, 5, spp=3, photo=6, data=noise(90), extra={530: (SHORT, [3, 3])})
add("ycbcr_subsampling_3x3.tif", ycc, noise(90))
ycc4 = basic(9, 7, spp=3, photo=6, data=noise(20), extra={530: (SHORT, [4, 4])})
add("ycbcr_short_strip.tif", ycc4, noise(20))
rps0 = basic(4, 4, data=b"\7" * 16)
rps0[278] = (LONG, [0])
add("rows_per_strip_0.tif", rps0, b"\7" * 16)
add("palette_without_colormap.tif", basic(4, 4, bps=4, photo=3, data=b"\x12" * 8), b"\x12" * 8)
add("packbits_garbage.tif", basic(16, 16, comp=32773, data=noise(100)), noise(100))
add("lzw_garbage.tif", basic(16, 16, comp=5, data=noise(100)), noise(100))
add("jpeg_garbage.tif", basic(16, 16, spp=3, photo=6, comp=7, data=noise(100)), noise(100))
add("deflate_garbage_rgb16.tif", basic(16, 16, bps=16, spp=3, photo=2, comp=8, data=noise(100)), noise(100))
add("min_equals_max.tif", basic(4, 4, data=b"\x80" * 16, extra={280: (SHORT, [9]), 281: (SHORT, [9])}), b"\x80" * 16)
add("max_above_bits.tif", basic(4, 4, bps=16, spp=3, photo=2, data=b"\xFF" * 96, extra={281: (SHORT, [3] * 3)}), b"\xFF" * 96)
add("orientation_9.tif", basic(2, 2, data=bytes([9, 8, 7, 6]), extra={274: (SHORT, [9])}), bytes([9, 8, 7, 6]))
cases["header_only.tif"] = b"II*\0"
cases["ifd_offset_past_end.tif"] = b"II*\0\xF0\xFF\xFF\x7F"
# The newer variants: CMYK and 16-bit grey with strips cut short or garbled,
# CMYK with a fifth (alpha) sample, floating-point samples, every orientation
# on a picture of one row.
add("cmyk_short_strip.tif", basic(9, 7, spp=4, photo=5, data=noise(30), count=252), noise(30))
add("cmyk_lzw_garbage_16bit.tif", basic(8, 8, bps=16, spp=4, photo=5, comp=5, data=noise(100)), noise(100))
add("cmyk_five_samples.tif", basic(3, 3, spp=5, photo=5, data=noise(45)), noise(45))
add("grey16_short_strip.tif", basic(7, 9, bps=16, data=noise(20), count=126), noise(20))
add("float32_grey.tif", basic(2, 2, bps=32, data=b"\0" * 16, extra={339: (SHORT, [3])}), b"\0" * 16)
for o in range(2, 9):
    add("orientation_%d_one_row.tif" % o, basic(5, 1, data=bytes([1, 2, 3, 4, 5]), extra={274: (SHORT, [o])}),
        bytes([1, 2, 3, 4, 5]))
for name, data in cases.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
