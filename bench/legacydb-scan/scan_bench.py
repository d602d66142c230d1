#!/usr/bin/env python3
"""Times the listing of legacy databases of growing size: kvd-dump (open, ScanData, open every item, read
its properties) against olefile listing every storage and reading every "PropertiesEx" stream, side by side.

usage: scan_bench.py KVD_MAKE KVD_DUMP [ITEMS...]   (default 1000 10000)
"""
import json
import os
import subprocess
import sys
import tempfile
import time

import olefile


def description(items):
    folders = max(1, items // 100)
    per_folder = items // folders - 1
    return {"items": [
        {"kind": "folder", "description": "Папка %d" % f, "children": [
            {"kind": "construction", "description": "Стройка %d.%d" % (f, c), "comment": "к" * 40}
            for c in range(per_folder)]}
        for f in range(folders)]}


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def olefile_listing(path):
    start = time.perf_counter()
    ole = olefile.OleFileIO(path)
    count = 0
    for entry in ole.listdir(streams=True, storages=False):
        if entry[-1] == "PropertiesEx":
            ole.openstream(entry).read()
            count += 1
    ole.close()
    return time.perf_counter() - start, count


def main():
    kvd_make, kvd_dump = sys.argv[1:3]
    sizes = [int(n) for n in sys.argv[3:]] or [1000, 10000]
    print("%8s %12s %12s %12s %8s" % ("items", "kvd-make s", "kvd-dump s", "olefile s", "ratio"))
    with tempfile.TemporaryDirectory() as work:
        for size in sizes:
            desc = os.path.join(work, "d%d.json" % size)
            with open(desc, "w", encoding="utf-8") as f:
                json.dump(description(size), f, ensure_ascii=False)
            db = os.path.join(work, "db%d.kvd" % size)
            make = timed([kvd_make, desc, db])
            dump = timed([kvd_dump, db])
            ole, count = olefile_listing(db)
            print("%8d %12.3f %12.3f %12.3f %8.2f" % (count, make, dump, ole, dump / ole))


if __name__ == "__main__":
    main()
