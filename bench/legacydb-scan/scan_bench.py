#!/usr/bin/env python3
"""Times the reading of legacy databases of growing size.

usage: scan_bench.py KVD_MAKE KVD_DUMP [ITEMS...]                  folders of 100 (default 1000 10000)
       scan_bench.py --wide KVD_MAKE KVD_DUMP KVD_CONVERT [ITEMS...]  one folder (default 1000 10000 20000)

Folders of 100: kvd-dump (open, ScanData, open every item, read its properties) against olefile listing
every storage and reading every "PropertiesEx" stream, side by side.
Wide: one folder holding ITEMS documents without bodies, read by kvd-dump and converted end to end by
kvd-convert; per-item times, and last the per-item ratio of the largest size to the smallest (target 1.5).
"""
import json
import os
import sys
import tempfile
import time

import olefile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from bench_helper import timed  # noqa: E402


def folders_description(items):
    folders = max(1, items // 100)
    per_folder = items // folders - 1
    return {"items": [
        {"kind": "folder", "description": "Папка %d" % f, "children": [
            {"kind": "construction", "description": "Стройка %d.%d" % (f, c), "comment": "к" * 40}
            for c in range(per_folder)]}
        for f in range(folders)]}


def wide_description(items):
    """One object (in its construction) holding every estimate."""
    estimates = [{"kind": "lorva", "description": "Смета %d" % d} for d in range(items)]
    return {"items": [{"kind": "construction", "description": "Стройка", "children": [
        {"kind": "object", "description": "Корпус", "children": estimates}]}]}


def make_database(kvd_make, work, name, description):
    desc = os.path.join(work, name + ".json")
    with open(desc, "w", encoding="utf-8") as f:
        json.dump(description, f, ensure_ascii=False)
    db = os.path.join(work, name + ".kvd")
    return db, timed([kvd_make, desc, db])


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


def folders(kvd_make, kvd_dump, sizes):
    print("%8s %12s %12s %12s %8s" % ("items", "kvd-make s", "kvd-dump s", "olefile s", "ratio"))
    with tempfile.TemporaryDirectory() as work:
        for size in sizes:
            db, make = make_database(kvd_make, work, "db%d" % size, folders_description(size))
            dump = timed([kvd_dump, db])
            ole, count = olefile_listing(db)
            print("%8d %12.3f %12.3f %12.3f %8.2f" % (count, make, dump, ole, dump / ole))


def wide(kvd_make, kvd_dump, kvd_convert, sizes):
    print("%8s %12s %12s %14s %14s %16s" % ("items", "kvd-make s", "kvd-dump s", "dump us/item",
                                               "kvd-convert s", "convert us/item"))
    per_item = {"kvd-dump": [], "kvd-convert": []}
    with tempfile.TemporaryDirectory() as work:
        for size in sizes:
            db, make = make_database(kvd_make, work, "wide%d" % size, wide_description(size))
            items = size + 3
            dump = timed([kvd_dump, db])
            out = os.path.join(work, "out%d" % size)
            convert = timed([kvd_convert, "--quiet", "--names=skip", db, out])
            per_item["kvd-dump"].append(dump / items)
            per_item["kvd-convert"].append(convert / items)
            print("%8d %12.3f %12.3f %14.1f %14.3f %16.1f" % (
                items, make, dump, 1e6 * dump / items, convert, 1e6 * convert / items))
    for tool in ("kvd-dump", "kvd-convert"):
        times = per_item[tool]
        print("%s per item %d / %d: %.2f" % (tool, sizes[-1], sizes[0], times[-1] / times[0]))


def main():
    args = sys.argv[1:]
    if args and args[0] == "--wide":
        sizes = [int(n) for n in args[4:]] or [1000, 10000, 20000]
        wide(args[1], args[2], args[3], sizes)
    else:
        folders(args[0], args[1], [int(n) for n in args[2:]] or [1000, 10000])


if __name__ == "__main__":
    main()
