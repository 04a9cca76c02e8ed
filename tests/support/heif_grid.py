#!/usr/bin/env python3
"""Writes a HEIC whose primary picture is a grid of HEVC tiles, as phones
write them, from tiles that heif-enc encodes one by one (no Debian tool
writes a grid): heif_grid.py SOURCE.png COLUMNS ROWS TILE_SIZE OUT.heic

Each tile is cut from SOURCE with ImageMagick, encoded by heif-enc, and its
coded data and hvcC record are taken from that file; the grid item (its
description in the meta box's idat) refers to the tiles in rows from the
top left, as ISO/IEC 23008-12 lays a grid out."""
import os
import struct
import subprocess
import sys
import tempfile


def box(kind, payload):
    return struct.pack(">I", 8 + len(payload)) + kind + payload


def full_box(kind, version, flags, payload):
    return box(kind, struct.pack(">I", version << 24 | flags) + payload)


def children(data, start, end):
    """(type, body start, end) of the boxes in data[start:end]."""
    at = start
    while at + 8 <= end:
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        if size < 8:
            break
        yield kind, at + 8, at + size
        at += size


def find(data, path, start=0, end=None):
    end = len(data) if end is None else end
    for kind, body, stop in children(data, start, end):
        if kind == path[0]:
            if len(path) == 1:
                return body, stop
            # meta is a full box: its children follow version and flags.
            return find(data, path[1:], body + (4 if kind == b"meta" else 0), stop)
    raise ValueError("no %s box" % path[0].decode())


def tile_of(path):
    """The hvcC box and the coded data of a single-image HEIC."""
    data = open(path, "rb").read()
    body, stop = find(data, [b"meta", b"iprp", b"ipco", b"hvcC"])
    hvcc = data[body - 8:stop]
    body, stop = find(data, [b"meta", b"iloc"])
    version = data[body]
    sizes = data[body + 4:body + 6]
    offset_size, length_size, base_size = sizes[0] >> 4, sizes[0] & 15, sizes[1] >> 4
    if version != 0 or (offset_size, length_size, base_size) not in [(4, 4, 0), (4, 4, 4)]:
        raise ValueError("an iloc layout this script does not read")
    at = body + 6
    count = struct.unpack(">H", data[at:at + 2])[0]
    at += 2
    coded = b""
    for _ in range(count):
        at += 4  # item ID, data reference
        base = 0
        if base_size:
            base = struct.unpack(">I", data[at:at + 4])[0]
            at += 4
        extents = struct.unpack(">H", data[at:at + 2])[0]
        at += 2
        for _ in range(extents):
            offset, length = struct.unpack(">II", data[at:at + 8])
            at += 8
            coded += data[base + offset:base + offset + length]
    return hvcc, coded


def main():
    source, columns, rows, size, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), \
        int(sys.argv[4]), sys.argv[5]
    tiles = []
    with tempfile.TemporaryDirectory() as work:
        for r in range(rows):
            for c in range(columns):
                png = os.path.join(work, "tile.png")
                heic = os.path.join(work, "tile.heic")
                subprocess.run(["convert", source, "-crop",
                                "%dx%d+%d+%d" % (size, size, c * size, r * size), "+repage", png],
                               check=True)
                subprocess.run(["heif-enc", "-q", "70", "-o", heic, png], check=True,
                               stdout=subprocess.DEVNULL)
                tiles.append(tile_of(heic))
    n = len(tiles)
    grid_id = 1
    tile_ids = list(range(2, 2 + n))
    grid = struct.pack(">BBBBHH", 0, 0, rows - 1, columns - 1, columns * size, rows * size)
    # Properties: each tile's hvcC, then the tiles' size and the grid's.
    ipco = b"".join(hvcc for hvcc, _ in tiles)
    ipco += full_box(b"ispe", 0, 0, struct.pack(">II", size, size))
    ipco += full_box(b"ispe", 0, 0, struct.pack(">II", columns * size, rows * size))
    tile_ispe, grid_ispe = n + 1, n + 2
    ipma = struct.pack(">I", n + 1)
    ipma += struct.pack(">HBB", grid_id, 1, grid_ispe)
    for i, item in enumerate(tile_ids):
        ipma += struct.pack(">HBBB", item, 2, 0x80 | (i + 1), tile_ispe)
    iprp = box(b"iprp", box(b"ipco", ipco) + full_box(b"ipma", 0, 0, ipma))
    iinf = struct.pack(">H", n + 1)
    iinf += full_box(b"infe", 2, 0, struct.pack(">HH", grid_id, 0) + b"grid" + b"\0")
    for item in tile_ids:
        iinf += full_box(b"infe", 2, 1, struct.pack(">HH", item, 0) + b"hvc1" + b"\0")
    iref = full_box(b"iref", 0, 0, box(b"dimg", struct.pack(">HH", grid_id, n) +
                                       b"".join(struct.pack(">H", i) for i in tile_ids)))

    def meta(tile_offsets):
        iloc = struct.pack(">BBH", 0x44, 0x00, n + 1)
        # The grid's description in idat (construction method 1).
        iloc += struct.pack(">HHHHII", grid_id, 1, 0, 1, 0, len(grid))
        for item, offset, (_, coded) in zip(tile_ids, tile_offsets, tiles):
            iloc += struct.pack(">HHHHII", item, 0, 0, 1, offset, len(coded))
        return full_box(b"meta", 0, 0,
                        full_box(b"hdlr", 0, 0, b"\0" * 4 + b"pict" + b"\0" * 13) +
                        full_box(b"pitm", 0, 0, struct.pack(">H", grid_id)) +
                        full_box(b"iloc", 1, 0, iloc) +
                        full_box(b"iinf", 0, 0, iinf) + iref + box(b"idat", grid) + iprp)

    ftyp = box(b"ftyp", b"heic" + struct.pack(">I", 0) + b"mif1heic")
    head = len(ftyp) + len(meta([0] * n)) + 8
    offsets, at = [], head
    for _, coded in tiles:
        offsets.append(at)
        at += len(coded)
    with open(out, "wb") as f:
        f.write(ftyp + meta(offsets) + box(b"mdat", b"".join(coded for _, coded in tiles)))


if __name__ == "__main__":
    main()
