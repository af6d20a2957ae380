#!/usr/bin/env python3
"""A reader and writer of save files, written from the format's description alone (zlib and
Snappy as Python has them), so that the engine's saves are checked by a second implementation.

  save_tool.py read FILE        prints every block, one value a line
  save_tool.py write FILE LIST  writes the blocks LIST describes

Read output: "block N kind K var V" for each block in table order, then for a variable record
"record TYPE DIMS" (dims joined by "x", "-" for none) and one line per element that is not zero
or empty: "  INDEX VALUE" (numbers as Python prints them; texts as hex up to 64 bytes, else
"len=L sum=S" with the byte sum). An image: "image W H PIXELSUM". The memory archive: one line
"  slot S raw R" per filled slot. A group: its inner records, each after "inner var V".

LIST lines: "int N VAR DIMS V..." / "float N VAR DIMS V..." / "text N VAR DIMS HEX..." (HEX "-"
for an empty text) build a kind-0 block of data number N; "group N" starts a kind-2 block that the
following "inner" lines ("inner int VAR DIMS V...", likewise float and text) fill.
"""
import struct
import sys
import zlib

import snappy

HEADER = struct.Struct("<4sIII")
BODY = struct.Struct("<BBHII")


# --- reading -------------------------------------------------------------------------------

def text_value(b):
    return b.hex() if len(b) <= 64 else "len=%d sum=%d" % (len(b), sum(b))


def print_record(raw, out):
    rtype, ndims = struct.unpack_from("<II", raw, 0)
    dims = struct.unpack_from("<%dI" % ndims, raw, 8)
    pos = 8 + 4 * ndims
    (length,) = struct.unpack_from("<I", raw, pos)
    data = raw[pos + 4:pos + 4 + length]
    assert len(data) == length and pos + 4 + length == len(raw), "record length"
    out.append("record %d %s" % (rtype, "x".join(map(str, dims)) or "-"))
    if rtype in (1, 2):
        values = struct.unpack("<%d%s" % (length // 8, "q" if rtype == 1 else "d"), data)
        for i, v in enumerate(values):
            if v != 0:
                out.append("  %d %r" % (i, v))
        return
    i = at = 0
    while at < length:
        (n,) = struct.unpack_from("<I", data, at)
        text = data[at + 4:at + 4 + n]
        if n:
            out.append("  %d %s" % (i, text_value(text)))
        at += 4 + n
        i += 1


def read_body(raw_body):
    kind, one, var, stored, rawlen = BODY.unpack_from(raw_body, 0)
    return kind, var, raw_body[12:12 + stored], rawlen


def print_variable(payload, rawlen, out):
    raw = snappy.uncompress(payload)
    assert len(raw) == rawlen, "raw length"
    print_record(raw, out)


def read_file(path):
    data = open(path, "rb").read()
    magic, version, count, entries = HEADER.unpack_from(data, 0)
    assert magic == b"KQSD" and version == 480 and entries == 1024, "header"
    table = struct.unpack_from("<1024I", data, 16)
    out = []
    for n, offset in enumerate(table, 1):
        if not offset:
            continue
        (number,) = struct.unpack_from("<I", data, offset)
        assert number == n, "data number"
        kind, var, payload, rawlen = read_body(data[offset + 4:])
        out.append("block %d kind %d var %d" % (n, kind, var))
        if n == 1024:
            at = 0
            for slot in range(500):
                raw, stored = struct.unpack_from("<II", payload, at)
                at += 8
                if raw:
                    assert len(zlib.decompress(payload[at:at + stored])) == raw, "slot"
                    out.append("  slot %d raw %d" % (slot, raw))
                    at += stored
        elif kind == 0:
            print_variable(payload, rawlen, out)
        elif kind == 1:
            raw = zlib.decompress(payload)
            assert len(raw) == rawlen and struct.unpack_from("<I", raw, 0)[0] == 1680, "image"
            width, height = struct.unpack_from("<ii", raw, 8 + 136)
            pixels = raw[8 + 1680:]
            assert len(pixels) == 4 * width * height, "pixels"
            out.append("image %d %d %d" % (width, height, sum(pixels)))
        else:
            at = 0
            while at < len(payload):
                kind, var, inner, rawlen = read_body(payload[at:])
                out.append("inner var %d" % var)
                print_variable(inner, rawlen, out)
                at += 12 + len(inner)
    return out


# --- writing -------------------------------------------------------------------------------

def record(kind, dims, values):
    dims = [] if dims == "-" else [int(d) for d in dims.split("x")]
    if kind == "int":
        rtype, data = 1, b"".join(struct.pack("<q", int(v)) for v in values)
    elif kind == "float":
        rtype, data = 2, b"".join(struct.pack("<d", float(v)) for v in values)
    else:
        texts = [b"" if v == "-" else bytes.fromhex(v) for v in values]
        rtype, data = 3, b"".join(struct.pack("<I", len(t)) + t for t in texts)
    head = struct.pack("<II%dII" % len(dims), rtype, len(dims), *dims, len(data))
    return head + data


def variable_body(var, raw):
    stored = snappy.compress(raw)
    return BODY.pack(0, 1, var, len(stored), len(raw)) + stored


def write_file(path, listing):
    blocks = {}
    group = None
    for line in open(listing).read().splitlines():
        words = line.split()
        if not words:
            continue
        if words[0] == "group":
            group = int(words[1])
            blocks[group] = []
        elif words[0] == "inner":
            blocks[group].append(variable_body(int(words[2]), record(words[1], words[3], words[4:])))
        else:
            number = int(words[1])
            blocks[number] = variable_body(int(words[2]), record(words[0], words[3], words[4:]))
    table = [0] * 1024
    body = b""
    for n in sorted(blocks):
        block = blocks[n]
        if isinstance(block, list):
            inner = b"".join(block)
            raw = sum(struct.unpack_from("<I", b, 8)[0] for b in block)
            block = BODY.pack(2, 1, 0, len(inner), raw) + inner
        table[n - 1] = 4112 + len(body)
        body += struct.pack("<I", n) + block
    head = HEADER.pack(b"KQSD", 480, len(blocks), 1024) + struct.pack("<1024I", *table)
    open(path, "wb").write(head + body)


if __name__ == "__main__":
    if sys.argv[1] == "read":
        print("\n".join(read_file(sys.argv[2])))
    else:
        write_file(sys.argv[2], sys.argv[3])
