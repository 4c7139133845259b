#!/usr/bin/env python3
"""Writes the small hostile GIF files of this directory. Each one breaks a
rule of the format in one way; the reader must survive all of them."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def pack(codes, m):
    """Packs LZW codes LSB first, with the code width a decoder would use."""
    clear = 1 << m
    width, next_free, after_clear = m + 1, clear + 2, True
    acc, bits, out = 0, 0, bytearray()
    for c in codes:
        acc |= c << bits
        bits += width
        while bits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            bits -= 8
        if c == clear:
            width, next_free, after_clear = m + 1, clear + 2, True
        elif after_clear:
            after_clear = False
        elif next_free < 4096:
            next_free += 1
            if next_free >= (1 << width) and width < 12:
                width += 1
    if bits:
        out.append(acc & 0xFF)
    return bytes(out)


def blocks(data, size=255):
    out = bytearray()
    for i in range(0, len(data), size):
        chunk = data[i:i + size]
        out.append(len(chunk))
        out += chunk
    return bytes(out) + b"\0"


def le(v):
    return bytes([v & 0xFF, (v >> 8) & 0xFF])


def gif(width, height, m, codes=None, raw=None, screen=None, colors=2, sig=b"GIF89a", aspect=0,
        flags=0, trailer=b";", table=True):
    sw, sh = screen or (width, height)
    size_code = max(colors.bit_length() - 2, 0)
    head = sig + le(sw) + le(sh) + bytes([(0x80 if table else 0) | size_code, 0, aspect])
    if table:
        for i in range(2 << size_code):
            head += bytes([(i * 37) & 0xFF, (i * 91) & 0xFF, (i * 53) & 0xFF])
    data = raw if raw is not None else pack(codes, m)
    return head + b"," + le(0) + le(0) + le(width) + le(height) + bytes([flags, m]) + blocks(data) + trailer


def literals(values, m):
    """A stream of literal codes with a clear before the width would change."""
    clear = 1 << m
    codes, run = [clear], 0
    for v in values:
        if run == (1 << m) - 2:
            codes.append(clear)
            run = 0
        codes.append(v)
        run += 1
    return codes + [clear + 1]


def main():
    files = {}
    pix16 = [(x * 7 + x // 3) % 4 for x in range(16)]
    files["lzw-min-0.gif"] = gif(4, 4, 0, raw=bytes([0x55, 0xAA, 0x33, 0xCC] * 8))
    files["lzw-min-1.gif"] = gif(4, 4, 1, codes=literals([p % 2 for p in pix16], 1))
    files["lzw-min-12.gif"] = gif(4, 4, 12, raw=bytes(range(1, 60)))
    files["lzw-min-255.gif"] = gif(4, 4, 255, raw=bytes(range(1, 60)))
    files["code-beyond-free.gif"] = gif(16, 16, 8, codes=[256, 5, 500, 4000 % 512, 3, 300, 257], colors=256)
    # Literal after literal with no clear: the table fills up and decoding stops.
    files["full-table-no-clear.gif"] = gif(256, 256, 2, codes=[4] + [1, 2, 3, 0] * 1100 + [5], colors=4)
    # Every code is the next free one: each string one pixel longer, down to
    # a prefix chain 4090 deep.
    files["deep-chain.gif"] = gif(4096, 2048, 2, codes=[4, 1] + list(range(6, 4096)) + [5], colors=4)
    files["width-zero.gif"] = gif(0, 4, 2, codes=literals([1] * 4, 2), colors=4)
    files["height-zero.gif"] = gif(4, 0, 2, codes=literals([1] * 4, 2), colors=4)
    files["frame-larger-than-screen.gif"] = gif(20, 20, 2, codes=literals([i % 4 for i in range(400)], 2),
                                                screen=(4, 4), colors=4)
    files["string-past-end.gif"] = gif(2, 2, 2, codes=[4, 1, 6, 7, 8, 9, 5], colors=4)
    files["index-beyond-table.gif"] = gif(4, 4, 8, codes=literals([200, 3, 255, 1] * 4, 8), colors=2)
    whole = gif(32, 32, 2, codes=literals([(x ^ (x >> 5)) % 4 for x in range(1024)], 2), colors=4)
    files["cut-in-subblock.gif"] = whole[:len(whole) // 2]
    files["stray-byte-before-image.gif"] = b"GIF89a" + le(4) + le(4) + bytes([0x80, 0, 0]) + bytes(6) + b"\x99\x00;"
    files["stray-byte-after-image.gif"] = gif(4, 4, 2, codes=literals([1] * 16, 2), colors=4, trailer=b"\x99\x42;")
    files["no-image.gif"] = b"GIF87a" + le(4) + le(4) + bytes([0x80, 0, 0]) + bytes(6) + b"!\xfe\x02hi\x00;"
    files["aspect-87a.gif"] = gif(4, 4, 2, codes=literals([2] * 16, 2), colors=4, sig=b"GIF87a", aspect=49)
    files["aspect-89a.gif"] = gif(4, 4, 2, codes=literals([2] * 16, 2), colors=4, sig=b"GIF89a", aspect=49)
    files["no-table.gif"] = gif(4, 4, 4, codes=literals(list(range(16)), 4), table=False, colors=16)
    files["header-only.gif"] = b"GIF89a\x04\x00"
    for name, data in files.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
