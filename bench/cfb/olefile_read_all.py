#!/usr/bin/env python3
"""Reads every stream of a compound file fully with olefile; prints the stream count and total bytes."""
import sys

import olefile

ole = olefile.OleFileIO(sys.argv[1])
count = total = 0
for parts in ole.listdir(streams=True, storages=False):
    total += len(ole.openstream(parts).read())
    count += 1
print(count, total)
