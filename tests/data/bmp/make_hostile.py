#!/usr/bin/env python3
"""Writes the hostile BMP fixtures into hostile/ beside this script."""
import os, struct

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "hostile")
os.makedirs(here, exist_ok=True)

def info(w, h, bpp, comp=0, used=0, hsize=40, table=None, data=b"", offset=0):
    head = b"BM" + struct.pack("<IHHI", 0, 0, 0, offset)
    body = struct.pack("<IiiHHIIiiII", hsize, w, h, 1, bpp, comp, 0, 0, 0, used, 0)
    if hsize >= 40:
        body += b"\0" * (hsize - 40)
    else:
        body = body[:max(hsize, 4)]
    if table is None:
        table = [] if bpp > 8 else [bytes([i, i, i, 0]) for i in range(1 << bpp)]
    return head + body + b"".join(table) + data

gray2 = [b"\0\0\0\0", b"\xff\xff\xff\0"]
cases = {
    "rle8_run255_narrow.bmp": info(3, 2, 8, 1, data=bytes([255, 7, 255, 9, 0, 1])),
    "rle8_delta_past_last_row.bmp": info(4, 4, 8, 1, data=bytes([0, 2, 255, 255, 3, 5, 0, 2, 1, 200, 2, 2, 0, 1])),
    "rle8_delta_past_last_column.bmp": info(4, 4, 8, 1, data=bytes([0, 2, 250, 0, 4, 6, 0, 0, 0, 0, 0, 0, 0, 0, 9, 9])),
    "rle8_end_of_line_past_last_row.bmp": info(2, 2, 8, 1, data=bytes([0, 0] * 10 + [2, 3])),
    "rle8_odd_absolute_at_eof.bmp": info(8, 2, 8, 1, data=bytes([0, 5, 1, 2])),
    "rle4_long_absolute_at_eof.bmp": info(3, 2, 4, 2, data=bytes([0, 255, 0x12])),
    "rle24_run_and_delta_past_end.bmp": info(2, 2, 24, 4, data=bytes([200, 1, 2, 3, 0, 2, 9, 9, 1, 4, 5, 6, 0, 9])),
    "height_0x80000000.bmp": info(4, -0x80000000, 8),
    "width_0.bmp": info(0, 4, 8),
    "width_negative.bmp": info(-4, 4, 8),
    "colors_used_0x40000001.bmp": info(4, 4, 8, used=0x40000001, data=b"\1" * 16),
    "pixel_beyond_2_entry_table.bmp": info(4, 2, 8, used=2, table=gray2, data=bytes([0, 1, 200, 255] * 2)),
    "header_size_0.bmp": info(4, 2, 8, hsize=0),
    "header_size_11.bmp": info(4, 2, 8, hsize=11),
    "header_size_13.bmp": info(4, 2, 8, hsize=13),
    "header_size_65.bmp": info(4, 2, 8, hsize=65, data=b"\2" * 8),
    "header_size_ffffffff.bmp": b"BM" + b"\0" * 12 + struct.pack("<Iii", 0xFFFFFFFF, 4, 2) + b"\1\0\x08\0",
    "data_offset_past_end.bmp": info(2, 2, 8, offset=0xFFFFFF00, data=b"\3" * 8),
    "bit_count_0.bmp": info(3, 3, 0, data=b"\5" * 30),
    "bit_count_33.bmp": info(3, 3, 33, data=b"\5" * 60),
    "planes_times_bits_huge.bmp": b"BM" + b"\0" * 12 + struct.pack("<IiiHHI", 40, 3, 3, 0xFFFF, 0xFFFF, 0) + b"\0" * 20,
    "only_signature.bmp": b"BM",
    "core_header_truncated.bmp": b"BM" + b"\0" * 12 + struct.pack("<IHH", 12, 50, 50),
    "rle8_huge_width_tiny_file.bmp": info(65535, 2000, 8, 1, data=bytes([255, 1] * 4)),
    # Bit fields: masks of nothing, of every bit, scattered bits, masks cut off by the end of the file,
    # a huge picture of 32-bit fields in a tiny file, a top-down height of -2^31.
    "bitfields_zero_masks.bmp": info(2, 2, 16, 3, data=struct.pack("<III", 0, 0, 0) + b"\xff" * 8),
    "bitfields_all_bits.bmp": info(2, 1, 32, 3, data=struct.pack("<III", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF) + b"\x80" * 8),
    "bitfields_scattered.bmp": info(2, 1, 16, 3, data=struct.pack("<III", 0x5555, 0xAAAA, 0x0101) + b"\x12\x34\x56\x78"),
    "bitfields_masks_past_end.bmp": info(2, 1, 16, 3, data=b"\0\xf8"),
    "bitfields_v5_alpha_huge_tiny.bmp": info(60000, 60000, 32, 3, hsize=124, data=b"\0" * 16),
    "bitfields_topdown_int_min.bmp": info(2, -0x80000000, 16, 3, data=struct.pack("<III", 0xF800, 0x7E0, 0x1F)),
    "two_bit_truncated.bmp": info(9, 7, 2, data=b"\x1b"),
}
for name, data in cases.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
