"""What a Targa or Sun raster file is, read from its own header bytes.

Used by collection.sh (to sample files per kind) and collection_report.py (to
group the figures per kind). Nothing here decodes pixels: it reads the fixed
header, and for a Targa the 18-byte 2.0 footer at the end of the file.
"""
import struct

TGA_FOOTER = b"TRUEVISION-XFILE.\0"
SUN_MAGIC = 0x59A66A95

TGA_TYPES = {0: "no image", 1: "mapped", 2: "true colour", 3: "grey",
             9: "run-length mapped", 10: "run-length true colour",
             11: "run-length grey", 32: "Huffman mapped", 33: "Huffman 4-pass mapped"}
SUN_TYPES = {0: "old", 1: "standard", 2: "byte-encoded", 3: "RGB", 4: "TIFF",
             5: "IFF", 0xFFFF: "experimental"}


def read_header(path):
    """Returns a dict describing the file; 'format' is 'tga', 'ras' or 'unknown'."""
    try:
        with open(path, "rb") as f:
            head = f.read(32)
            f.seek(0, 2)
            size = f.tell()
            tail = b""
            if size >= 18:
                f.seek(size - 18)
                tail = f.read(18)
    except OSError as e:
        return {"format": "unknown", "kind": "unreadable", "note": str(e), "size": 0}
    if len(head) >= 32 and struct.unpack(">I", head[:4])[0] == SUN_MAGIC:
        w, h, depth, length, rtype, maptype, maplen = struct.unpack(">7I", head[4:32])
        return {"format": "ras", "size": size, "width": w, "height": h, "depth": depth,
                "type": rtype, "maptype": maptype, "maplength": maplen,
                "odd_width": w % 2 == 1,
                "kind": f"Sun raster type {rtype} ({SUN_TYPES.get(rtype, '?')}), depth {depth}"}
    if len(head) >= 18:
        (idlen, cmaptype, itype, cmfirst, cmlen, cmbits, _x, _y, w, h, depth,
         desc) = struct.unpack("<BBBHHBHHHHBB", head[:18])
        if itype in TGA_TYPES and itype != 0 and cmaptype in (0, 1):
            return {"format": "tga", "size": size, "width": w, "height": h, "depth": depth,
                    "type": itype, "idlen": idlen, "cmaptype": cmaptype,
                    "cmfirst": cmfirst, "cmlen": cmlen if cmaptype else 0,
                    "cmbits": cmbits if cmaptype else 0,
                    "alpha_bits": desc & 15, "top_down": bool(desc & 0x20),
                    "footer": tail == TGA_FOOTER, "odd_width": w % 2 == 1,
                    "kind": f"Targa type {itype} ({TGA_TYPES[itype]}), {depth} bits"}
    return {"format": "unknown", "size": size, "kind": "not a Targa or Sun raster header"}


def features(h):
    """The header's notable traits, as short words (for the per-feature table)."""
    out = []
    if h["format"] == "tga":
        if h["idlen"]:
            out.append("id field")
            if h["idlen"] % 3:
                out.append("id field, length not a multiple of 3")
        if h["cmaptype"]:
            if h["cmlen"] == 256 and h["cmbits"] == 24:
                out.append("colour map of 256 x 24 bits")
            else:
                out.append("colour map of another size")
        if h["footer"]:
            out.append("2.0 footer")
        if h["alpha_bits"]:
            out.append("alpha or attribute bits")
        if h["top_down"]:
            out.append("top-down rows")
        if h["odd_width"]:
            out.append("odd width")
    elif h["format"] == "ras":
        if h["odd_width"]:
            out.append("odd width")
        if h["maptype"]:
            out.append("colour map")
    return out


def colour_map(h):
    """The colour map's size as 'entries x bits', or '' when the file has none."""
    if h["format"] == "tga" and h["cmaptype"]:
        return f"{h['cmlen']} x {h['cmbits']}"
    if h["format"] == "ras" and h["maptype"]:
        return f"{h['maplength']} bytes"
    return ""


if __name__ == "__main__":
    import sys
    for p in sys.argv[1:]:
        h = read_header(p)
        print(f"{p}\t{h['kind']}\t{', '.join(features(h)) if h['format'] != 'unknown' else ''}")
