#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the HEIF files of the gain-map reader tests: HEVC items encoded by heif-enc, regrouped at
# box level with auxiliary images (auxl/auxC), Exif and XMP items that heif-enc cannot add itself.
#
# Usage: make_fixture.py [output folder]   (default: the folder of this script)
# Needs python3 (standard library only) and heif-enc. The pictures are drawn here, so a run
# gives the same items for the same heif-enc; the HEVC bytes may differ between encoder versions.
import os
import struct
import subprocess
import sys
import tempfile
import zlib

# Pixel sizes: multiples of 64 keep heif-enc from wrapping the picture in a one-tile grid.
PRIMARY_SIZE = (256, 128)
GAIN_MAP_SIZE = (128, 64)
GAIN_MAP_URN = b"urn:com:apple:photo:2020:aux:hdrgainmap"
ALPHA_URN = b"urn:mpeg:hevc:2015:auxid:1"
DEPTH_URN = b"urn:mpeg:hevc:2015:auxid:2"
OTHER_URN = b"urn:com:example:photo:aux:skymask"

# The gain map's XMP blocks in item order: the first lacks the marker the reader looks for, the
# second is the one it must keep, the third must be ignored because the second came first.
XMP_PLAIN = (b'<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
             b'<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/" dc:format="image/heic"/>'
             b'</rdf:RDF></x:xmpmeta>')
XMP_GAIN = (b'<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
            b'<rdf:Description rdf:about="" xmlns:HDRGainMap="http://ns.apple.com/HDRGainMap/1.0/">'
            b'<HDRGainMap:HDRGainMapVersion>65536</HDRGainMap:HDRGainMapVersion>'
            b'<HDRGainMap:HDRGainMapHeadroom>2.5</HDRGainMap:HDRGainMapHeadroom>'
            b'</rdf:Description></rdf:RDF></x:xmpmeta>')
XMP_GAIN_LATER = XMP_GAIN.replace(b"2.5", b"9.0")
XMP_PRIMARY = XMP_GAIN.replace(b"2.5", b"1.0")  # on the primary image: never the gain map's block


def png(width, height, channels, pixel):
    """An 8-bit PNG (1 = grey, 3 = RGB, 4 = RGBA) whose pixel(x, y) gives the channel values."""
    colour_type = {1: 0, 3: 2, 4: 6}[channels]
    rows = b"".join(b"\0" + bytes(v for x in range(width) for v in pixel(x, y)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) +
            chunk(b"IEND", b""))


# ---- reading heif-enc's output ----

def boxes(data, start=0, end=None):
    """(type, payload start, box end) of each box in data[start:end]."""
    end = len(data) if end is None else end
    pos = start
    while pos + 8 <= end:
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        head = 8
        if size == 1:
            size = struct.unpack(">Q", data[pos + 8:pos + 16])[0]
            head = 16
        elif size == 0:
            size = end - pos
        if size < head or pos + size > end:
            raise ValueError("bad box at %d" % pos)
        yield kind, pos + head, pos + size
        pos += size


def child(data, start, end, kind):
    for k, s, e in boxes(data, start, end):
        if k == kind:
            return s, e
    raise ValueError("no %s box" % kind.decode())


def read_uint(data, pos, size):
    return int.from_bytes(data[pos:pos + size], "big") if size else 0


def primary_item(path):
    """The primary item of a heif-enc file: its properties (raw boxes) and its coded bytes."""
    data = open(path, "rb").read()
    ms, me = child(data, 0, len(data), b"meta")
    ms += 4  # full box header
    ps, _ = child(data, ms, me, b"pitm")
    primary = struct.unpack(">H", data[ps + 4:ps + 6])[0]
    for kind, _, _ in boxes(data, ms, me):
        if kind == b"iref":
            raise ValueError("%s has references (a grid?): use sizes that are multiples of 64" % path)

    ls, _ = child(data, ms, me, b"iloc")
    version = data[ls]
    pos = ls + 4
    offset_size, length_size = data[pos] >> 4, data[pos] & 15
    base_size, index_size = data[pos + 1] >> 4, (data[pos + 1] & 15) if version >= 1 else 0
    pos += 2
    count_size = 4 if version == 2 else 2
    count = read_uint(data, pos, count_size)
    pos += count_size
    coded = None
    for _ in range(count):
        item = read_uint(data, pos, count_size)
        pos += count_size
        method = 0
        if version >= 1:
            method = read_uint(data, pos, 2) & 15
            pos += 2
        pos += 2  # data reference index
        base = read_uint(data, pos, base_size)
        pos += base_size
        extents = read_uint(data, pos, 2)
        pos += 2
        chunks = []
        for _ in range(extents):
            pos += index_size
            off = read_uint(data, pos, offset_size)
            pos += offset_size
            length = read_uint(data, pos, length_size)
            pos += length_size
            chunks.append(data[base + off:base + off + length])
        if item == primary:
            if method != 0:
                raise ValueError("primary item is not stored in the file's mdat")
            coded = b"".join(chunks)

    ips, ipe = child(data, ms, me, b"iprp")
    cs, ce = child(data, ips, ipe, b"ipco")
    props = [data[s - 8:e] for _, s, e in boxes(data, cs, ce)]
    ms2, _ = child(data, ips, ipe, b"ipma")
    version, flags = data[ms2], read_uint(data, ms2 + 1, 3)
    pos = ms2 + 4
    entries = read_uint(data, pos, 4)
    pos += 4
    mine = []
    for _ in range(entries):
        id_size = 2 if version < 1 else 4
        item = read_uint(data, pos, id_size)
        pos += id_size
        n = data[pos]
        pos += 1
        for _ in range(n):
            if flags & 1:
                v = read_uint(data, pos, 2)
                pos += 2
                essential, index = bool(v & 0x8000), v & 0x7FFF
            else:
                v = data[pos]
                pos += 1
                essential, index = bool(v & 0x80), v & 0x7F
            if item == primary:
                mine.append((props[index - 1], essential))
    if coded is None or not mine:
        raise ValueError("%s: primary item not found" % path)
    return mine, coded


def heif_enc(folder, name, png_bytes):
    src = os.path.join(folder, name + ".png")
    out = os.path.join(folder, name + ".heic")
    with open(src, "wb") as f:
        f.write(png_bytes)
    subprocess.run(["heif-enc", "-q", "90", src, "-o", out], check=True, stdout=subprocess.DEVNULL)
    return out


# ---- writing ----

def box(kind, payload):
    return struct.pack(">I", 8 + len(payload)) + kind + payload


def full_box(kind, version, flags, payload):
    return box(kind, struct.pack(">I", (version << 24) | flags) + payload)


class Item:
    def __init__(self, kind, data, props=(), hidden=False, content_type=None):
        self.kind, self.data, self.props = kind, data, list(props)
        self.hidden, self.content_type = hidden, content_type


def build(items, refs):
    """A HEIF file whose item 1 is the primary image. refs: (type, from id, [to ids])."""
    ftyp = box(b"ftyp", b"heic" + struct.pack(">I", 0) + b"mif1heicmiaf")
    hdlr = full_box(b"hdlr", 0, 0, b"\0" * 4 + b"pict" + b"\0" * 12 + b"\0")
    pitm = full_box(b"pitm", 0, 0, struct.pack(">H", 1))
    infes = b""
    for n, it in enumerate(items, 1):
        body = struct.pack(">HH", n, 0) + it.kind + b"\0"
        if it.content_type is not None:
            body += it.content_type + b"\0"
        infes += full_box(b"infe", 2, 1 if it.hidden else 0, body)
    iinf = full_box(b"iinf", 0, 0, struct.pack(">H", len(items)) + infes)
    iref = full_box(b"iref", 0, 0, b"".join(
        box(kind, struct.pack(">HH", src, len(dst)) + b"".join(struct.pack(">H", d) for d in dst))
        for kind, src, dst in refs))
    # One property list shared by all items; identical boxes are stored once.
    unique = []
    assoc = []
    for n, it in enumerate(items, 1):
        if not it.props:
            continue
        links = []
        for prop, essential in it.props:
            if prop not in unique:
                unique.append(prop)
            links.append((unique.index(prop) + 1) | (0x80 if essential else 0))
        assoc.append(struct.pack(">HB", n, len(links)) + bytes(links))
    ipco = box(b"ipco", b"".join(unique))
    ipma = full_box(b"ipma", 0, 0, struct.pack(">I", len(assoc)) + b"".join(assoc))
    iprp = box(b"iprp", ipco + ipma)

    def iloc(offsets):
        body = struct.pack(">BBH", 0x44, 0x00, len(items))
        for n, (it, off) in enumerate(zip(items, offsets), 1):
            body += struct.pack(">HHHII", n, 0, 1, off, len(it.data))
        return full_box(b"iloc", 0, 0, body)

    def meta(offsets):
        return full_box(b"meta", 0, 0, hdlr + pitm + iinf + iref + iprp + iloc(offsets))

    # The iloc box has a fixed size, so the data offsets follow from a first pass with zeros.
    data_start = len(ftyp) + len(meta([0] * len(items))) + 8
    offsets, pos = [], data_start
    for it in items:
        offsets.append(pos)
        pos += len(it.data)
    mdat = box(b"mdat", b"".join(it.data for it in items))
    return ftyp + meta(offsets) + mdat


def exif_item(tiff_offset=6):
    """An Exif item: the 4-byte offset to the TIFF header (6 skips an "Exif\\0\\0" prefix), the
    prefix, then a little-endian TIFF with Make "Fixture" and Orientation 1."""
    make = b"Fixture\0"
    ifd_offset = 8
    entries = 2
    value_offset = ifd_offset + 2 + entries * 12 + 4
    tiff = b"II*\0" + struct.pack("<I", ifd_offset) + struct.pack("<H", entries)
    tiff += struct.pack("<HHII", 0x010F, 2, len(make), value_offset)
    tiff += struct.pack("<HHIHH", 0x0112, 3, 1, 1, 0)
    tiff += struct.pack("<I", 0) + make
    return struct.pack(">I", tiff_offset) + b"Exif\0\0" + tiff


def aux_props(gain_props, urn):
    return gain_props + [(full_box(b"auxC", 0, 0, urn + b"\0"), True)]


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    with tempfile.TemporaryDirectory() as tmp:
        pw, ph = PRIMARY_SIZE
        gw, gh = GAIN_MAP_SIZE
        primary = heif_enc(tmp, "primary", png(pw, ph, 3, lambda x, y: (x, y * 2, 128)))
        gain = heif_enc(tmp, "gain", png(gw, gh, 1, lambda x, y: (x * 2,)))
        plane = heif_enc(tmp, "plane", png(pw, ph, 1, lambda x, y: (255 - x,)))
        alpha = heif_enc(tmp, "alpha", png(gw, gh, 4, lambda x, y: (200, 100, 50, y * 4)))
        p_props, p_data = primary_item(primary)
        g_props, g_data = primary_item(gain)
        m_props, m_data = primary_item(plane)

        def gain_map_file(with_exif, urn=GAIN_MAP_URN, tiff_offset=6):
            items = [Item(b"hvc1", p_data, p_props), Item(b"hvc1", g_data, aux_props(g_props, urn), hidden=True)]
            refs = [(b"auxl", 2, [1])]

            def add(item, target):
                items.append(item)
                refs.append((b"cdsc", len(items), [target]))

            mime = b"application/rdf+xml"
            if with_exif:
                add(Item(b"Exif", exif_item(tiff_offset), hidden=True), 1)
            add(Item(b"mime", XMP_PRIMARY, hidden=True, content_type=mime), 1)
            for xmp in (XMP_PLAIN, XMP_GAIN, XMP_GAIN_LATER):
                add(Item(b"mime", xmp, hidden=True, content_type=mime), 2)
            return build(items, refs)

        outputs = {
            "gainmap.heic": gain_map_file(True),
            "gainmap_noexif.heic": gain_map_file(False),
            "other_aux.heic": gain_map_file(True, OTHER_URN),
            # An offset that wraps to 0 when 4 is added in 32 bits: no TIFF header in the block.
            "gainmap_badexif.heic": gain_map_file(True, tiff_offset=0xFFFFFFFC),
            # Only an alpha plane and a depth map (one grey picture of the primary's size stands
            # in for both; libheif takes an alpha plane only at that size): both kinds left out.
            "alpha_depth.heic": build(
                [Item(b"hvc1", p_data, p_props),
                 Item(b"hvc1", m_data, aux_props(m_props, ALPHA_URN), hidden=True),
                 Item(b"hvc1", m_data, aux_props(m_props, DEPTH_URN), hidden=True)],
                [(b"auxl", 2, [1]), (b"auxl", 3, [1])]),
            # heif-enc's own file of an RGBA picture: an alpha plane is its only auxiliary image.
            "alpha_only.heic": open(alpha, "rb").read(),
        }
    for name, data in outputs.items():
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)
        print("%s: %d bytes" % (name, len(data)))


if __name__ == "__main__":
    main()
