"""Writes Targa and Sun raster files that the image tools here do not: 15/16-bit
Targa pixels, 16-bit colour maps, the Targa 2.0 extension area and footer, and
Sun rasters of 24 bits run-length encoded (type 2) and of 32 bits.

    write_images.py SRC_DIR OUT_DIR BASE...

For every BASE it reads SRC_DIR/BASE.png and SRC_DIR/BASE_a.png (with alpha)
and writes OUT_DIR/BASE.KIND.tga / .ras. Targa run-length data uses the usual
greedy packets within each row: a run packet for two or more equal pixels, else
a raw packet.
"""
import struct
import sys

from PIL import Image

FOOTER = b"TRUEVISION-XFILE.\0"


def header(itype, w, h, depth, alpha_bits, idlen=0, cmap=None, cmbits=0, top_down=False):
    cmaptype, cmlen = (1, cmap) if cmap else (0, 0)
    desc = alpha_bits | (0x20 if top_down else 0)
    return struct.pack("<BBBHHBHHHHBB", idlen, cmaptype, itype, 0, cmlen, cmbits,
                       0, 0, w, h, depth, desc)


def rows_bottom_up(im):
    w, h = im.size
    px = list(im.getdata())
    return [px[y * w:(y + 1) * w] for y in range(h - 1, -1, -1)]


def rle_row(pixels, size):
    """Greedy packets of one row; pixels are bytes objects of `size` bytes."""
    out = bytearray()
    i, n = 0, len(pixels)
    while i < n:
        run = 1
        while i + run < n and run < 128 and pixels[i + run] == pixels[i]:
            run += 1
        if run >= 2:
            out.append(0x80 | (run - 1))
            out += pixels[i]
            i += run
            continue
        j = i + 1
        while j < n and j - i < 128 and not (j + 1 < n and pixels[j + 1] == pixels[j]):
            j += 1
        out.append(j - i - 1)
        for p in pixels[i:j]:
            out += p
        i = j
    return bytes(out)


def pix555(r, g, b, attr):
    v = (attr << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)
    return struct.pack("<H", v)


def extension_area(author=b"plux bench"):
    """A 495-byte 2.0 extension area: author field, the rest zero."""
    ext = bytearray(495)
    struct.pack_into("<H", ext, 0, 495)
    ext[2:2 + len(author)] = author
    return bytes(ext)


def with_footer(body):
    ext_offset = len(body)
    return body + extension_area() + struct.pack("<II", ext_offset, 0) + FOOTER


def sun_header(w, h, depth, length, rtype):
    return struct.pack(">8I", 0x59A66A95, w, h, depth, length, rtype, 0, 0)


def sun_rows(rows, pixel):
    """Pixel rows as Sun raster data: each row padded to a multiple of 2 bytes."""
    out = bytearray()
    for row in rows:
        line = b"".join(pixel(p) for p in row)
        out += line + (b"\0" if len(line) % 2 else b"")
    return bytes(out)


def sun_rle(data):
    """Byte-encoded run-length data: 0x80 n v is n + 1 copies of v, 0x80 0 is one 0x80."""
    out = bytearray()
    i, n = 0, len(data)
    while i < n:
        v = data[i]
        run = 1
        while i + run < n and run < 256 and data[i + run] == v:
            run += 1
        if run >= 3 or (v == 0x80 and run >= 2):
            out += bytes((0x80, run - 1, v))
            i += run
        elif v == 0x80:
            out += b"\x80\x00"
            i += 1
        else:
            out.append(v)
            i += 1
    return bytes(out)


def main():
    src, out, bases = sys.argv[1], sys.argv[2], sys.argv[3:]
    for b in bases:
        rgb = Image.open(f"{src}/{b}.png").convert("RGB")
        rgba = Image.open(f"{src}/{b}_a.png").convert("RGBA")
        w, h = rgb.size
        files = {}

        # 16 bits, 5-5-5 and one attribute (alpha) bit; 15 bits; both run-length too
        p16 = [[pix555(r, g, bl, 1 if a >= 128 else 0) for r, g, bl, a in row] for row in rows_bottom_up(rgba)]
        p15 = [[pix555(r, g, bl, 0) for r, g, bl in row] for row in rows_bottom_up(rgb)]
        files["rgb16a1"] = header(2, w, h, 16, 1) + b"".join(b"".join(r) for r in p16)
        files["rgb16a1_rle"] = header(10, w, h, 16, 1) + b"".join(rle_row(r, 2) for r in p16)
        files["rgb15"] = header(2, w, h, 15, 0) + b"".join(b"".join(r) for r in p15)
        files["rgb16_rle"] = header(10, w, h, 16, 0) + b"".join(rle_row(r, 2) for r in p15)

        # colour-mapped with 16-bit map entries, 100 colours
        q = rgb.quantize(100)
        pal = q.getpalette()[:300]
        cmap = b"".join(pix555(pal[3 * i], pal[3 * i + 1], pal[3 * i + 2], 1) for i in range(100))
        idx = b"".join(bytes(r) for r in rows_bottom_up(q))
        files["cmap100x16"] = header(1, w, h, 8, 0, cmap=100, cmbits=16) + cmap + idx

        # 24 bits with a 7-byte id field and the 2.0 extension area and footer
        ident = b"bench24"
        bgr = b"".join(bytes((bl, g, r)) for row in rows_bottom_up(rgb) for r, g, bl in row)
        files["rgb_id7_footer"] = with_footer(header(2, w, h, 24, 0, idlen=len(ident)) + ident + bgr)

        # 32 bits, top-down rows, run-length, with footer
        p32 = [[bytes((bl, g, r, a)) for r, g, bl, a in row] for row in rows_bottom_up(rgba)][::-1]
        files["rgba_topdown_rle_footer"] = with_footer(
            header(10, w, h, 32, 8, top_down=True) + b"".join(rle_row(r, 4) for r in p32))

        top_down = [list(rgb.getdata())[y * w:(y + 1) * w] for y in range(h)]
        top_down_a = [list(rgba.getdata())[y * w:(y + 1) * w] for y in range(h)]
        bgr_rows = sun_rows(top_down, lambda p: bytes((p[2], p[1], p[0])))
        coded = sun_rle(bgr_rows)
        files["rgb_rle.ras"] = sun_header(w, h, 24, len(coded), 2) + coded
        xbgr_rows = sun_rows(top_down_a, lambda p: bytes((p[3], p[2], p[1], p[0])))
        files["rgba.ras"] = sun_header(w, h, 32, len(xbgr_rows), 1) + xbgr_rows

        for kind, data in files.items():
            name = kind if kind.endswith(".ras") else kind + ".tga"
            with open(f"{out}/{b}.{name}", "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
