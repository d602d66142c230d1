#!/usr/bin/env python3
"""Prints every storage and stream of a compound file as olefile sees it, one per line, sorted by path:
type (D or F), a tab, size, a tab, SHA-256 of the bytes (empty for storages), a tab, the path joined with "/"."""
import hashlib
import sys

import olefile


def main():
    ole = olefile.OleFileIO(sys.argv[1])
    lines = []
    for parts in ole.listdir(streams=True, storages=True):
        path = "/".join(parts)
        if ole.get_type(path) == olefile.STGTY_STREAM:
            data = ole.openstream(path).read()
            lines.append("F\t%d\t%s\t%s" % (len(data), hashlib.sha256(data).hexdigest(), path))
        else:
            lines.append("D\t0\t\t%s" % path)
    for line in sorted(lines, key=lambda l: l.split("\t")[3]):
        print(line)


if __name__ == "__main__":
    main()
