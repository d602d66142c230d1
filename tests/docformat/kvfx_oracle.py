#!/usr/bin/env python3
"""Checks and rewrites document containers with Python's own zipfile, an implementation nobody here wrote.

kvfx_oracle.py layout FILE [--encrypted]   the container layout; prints "ok" or fails
kvfx_oracle.py rewrite FILE OUT FROM TO     rewrites the archive, replacing FROM by TO once in Data.xml
kvfx_oracle.py drop-block FILE OUT TAG      rewrites the archive without the central extra block TAG (hex)
"""
import struct
import sys
import zipfile

NTFS, AUTHORS, PASSWORD = 0x000A, 0x4832, 0x4833


def blocks(extra):
    result, pos = [], 0
    while pos + 4 <= len(extra):
        tag, size = struct.unpack_from("<HH", extra, pos)
        result.append((tag, extra[pos + 4:pos + 4 + size]))
        pos += 4 + size
    assert pos == len(extra), "extra field does not end on a block boundary"
    return result


def layout(path, encrypted):
    raw = open(path, "rb").read()
    with zipfile.ZipFile(path) as archive:
        infos = archive.infolist()
        assert [i.filename for i in infos] == ["Properties.txt", "Data.xml"], [i.filename for i in infos]
        props, data = infos
        assert props.compress_type == zipfile.ZIP_STORED and props.flag_bits == 0, (props.compress_type, props.flag_bits)
        assert data.compress_type == zipfile.ZIP_DEFLATED, data.compress_type
        assert data.flag_bits == (0x0009 if encrypted else 0), hex(data.flag_bits)
        assert [t for t, _ in blocks(props.extra)] == [NTFS, AUTHORS], blocks(props.extra)
        assert [t for t, _ in blocks(data.extra)] == ([NTFS, PASSWORD] if encrypted else [NTFS]), blocks(data.extra)
        assert all(len(d) == 32 for t, d in blocks(props.extra) + blocks(data.extra) if t == NTFS)
        for info in infos:
            assert raw[info.header_offset:info.header_offset + 4] == b"PK\x03\x04"
            (extra_length,) = struct.unpack_from("<H", raw, info.header_offset + 28)
            assert extra_length == 0, f"{info.filename}: local extra field of {extra_length} bytes"
        text = archive.read("Properties.txt")
        assert not text.startswith(b"\xef\xbb\xbf") and text.endswith(b"\r\n")
        lines = text.decode("cp1251").split("\r\n")[:-1]
        assert lines[0].startswith("DocType=") and all("=" in line for line in lines), lines
        assert [line.split("=")[0] for line in lines[-3:]] == ["Revision", "Crypted", "SignType"], lines
        if not encrypted:
            assert archive.read("Data.xml").startswith(b"<?xml")  # zipfile checks the CRC
    print("ok")


def rewrite(path, out, change=None, drop_tag=None):
    with zipfile.ZipFile(path) as source, zipfile.ZipFile(out, "w") as target:
        for info in source.infolist():
            data = source.read(info)
            if change and info.filename == "Data.xml":
                old, new = change
                assert old in data, f"{old!r} not in the body"
                data = data.replace(old, new, 1)
            copy = zipfile.ZipInfo(info.filename, info.date_time)
            copy.compress_type = info.compress_type
            copy.extra = b"".join(struct.pack("<HH", t, len(d)) + d for t, d in blocks(info.extra) if t != drop_tag)
            target.writestr(copy, data)


def main(args):
    if args[0] == "layout":
        layout(args[1], "--encrypted" in args[2:])
    elif args[0] == "rewrite":
        rewrite(args[1], args[2], change=(args[3].encode(), args[4].encode()))
    elif args[0] == "drop-block":
        rewrite(args[1], args[2], drop_tag=int(args[3], 16))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
