#!/usr/bin/env python3
"""Makes a database with kvd-make and checks its storages, streams and stream bytes with olefile.

usage: oracle_olefile.py KVD_MAKE
"""
import json
import os
import struct
import subprocess
import sys
import tempfile

import olefile

F = "1" * 30
C = "2" * 30
O = "3" * 30
L = "4" * 30
D = "5" * 30
X = "6" * 30

DESCRIPTION = {"items": [
    {"kind": "folder", "id": F, "description": "Папка", "layout": "old+ex4", "children": [
        {"kind": "construction", "id": C, "description": "Стройка", "region": {"id": 662, "k": 1.5},
         "layout": "old", "children": [
             {"kind": "object", "id": O, "description": "Объект", "children": [
                 {"kind": "lorva", "id": L, "description": "Смета", "body": {"base64": "AAECAw=="}}]},
             {"kind": "object", "id": D, "description": "Удалённый", "deleted": True, "children": [
                 {"kind": "lorva", "id": X, "description": "Внутри", "layout": "none",
                  "body": {"empty": True}}]}]}]}]}


def fail(message):
    print(message)
    sys.exit(1)


def short_text(data, at):
    (length,) = struct.unpack_from("<h", data, at)
    length = max(length, 0)
    return data[at + 2:at + 2 + length].decode("cp1251"), at + 2 + length


def read_properties_ex(data):
    version, _, _, _, kind = struct.unpack_from("<iiddB", data, 0)
    at = 25 + (1 if version == 3 else 4) + 3
    description, at = short_text(data, at)
    return version, kind, description


def main():
    kvd_make = sys.argv[1]
    with tempfile.TemporaryDirectory() as work:
        description = os.path.join(work, "d.json")
        with open(description, "w", encoding="utf-8") as f:
            json.dump(DESCRIPTION, f, ensure_ascii=False)
        database = os.path.join(work, "UserDB.kvd")
        made = subprocess.run([kvd_make, description, database], capture_output=True)
        if made.returncode != 0:
            fail("kvd-make failed: " + made.stderr.decode("utf-8", "replace"))
        if not olefile.isOleFile(database):
            fail("not a compound file for olefile")
        ole = olefile.OleFileIO(database)
        entries = {"/".join(path) for path in ole.listdir(streams=True, storages=True)}
        expected = {
            "RECYCLER",
            F, F + "/Properties", F + "/RegionInfo", F + "/PropertiesEx",
            F + "/" + C, F + "/" + C + "/Properties", F + "/" + C + "/RegionInfo",
            F + "/" + C + "/" + O, F + "/" + C + "/" + O + "/PropertiesEx",
            F + "/" + C + "/" + O + "/" + L, F + "/" + C + "/" + O + "/" + L + "/PropertiesEx",
            F + "/" + C + "/" + O + "/" + L + "/Data",
            F + "/" + C + "/" + D, F + "/" + C + "/" + D + "/PropertiesEx", F + "/" + C + "/" + D + "/Recyclebin",
            F + "/" + C + "/" + D + "/" + X, F + "/" + C + "/" + D + "/" + X + "/Data",
            F + "/" + C + "/" + D + "/" + X + "/Recyclebin",
        }
        if entries != expected:
            fail("entries differ:\n missing %s\n extra %s" % (sorted(expected - entries), sorted(entries - expected)))
        for path, kind, text in [(F, 1, "Папка"), (F + "/" + C + "/" + O + "/" + L, 6, "Смета")]:
            version, read_kind, read_text = read_properties_ex(ole.openstream(path + "/PropertiesEx").read())
            if (version, read_kind, read_text) != (4, kind, text):
                fail("PropertiesEx of %s reads %r" % (path, (version, read_kind, read_text)))
        region = ole.openstream(F + "/" + C + "/RegionInfo").read()
        if region[:8] != b"\x02\x01\x00\xff\x02\x00\x00\x00" or struct.unpack_from("<H", region, 8)[0] != 662:
            fail("RegionInfo bytes %r" % region[:12])
        if struct.unpack_from("<I", region, len(region) - 4)[0] != 15000:
            fail("RegionInfo coefficient %r" % region[-4:])
        if ole.openstream(F + "/" + C + "/" + O + "/" + L + "/Data").read() != b"\x00\x01\x02\x03":
            fail("Data bytes differ")
        if ole.get_size(F + "/" + C + "/" + D + "/" + X + "/Data") != 0:
            fail("empty body is not empty")
        recycler = ole.openstream("RECYCLER").read()
        link = ole.openstream(F + "/" + C + "/" + D + "/Recyclebin").read()
        inner = ole.openstream(F + "/" + C + "/" + D + "/" + X + "/Recyclebin").read()
        if len(link) != 30 or link != inner or recycler[:30] != link:
            fail("recycle-bin links disagree: %r %r %r" % (link, inner, recycler[:30]))
        if recycler[68] != 5:
            fail("recycler entry kind %r" % recycler[68])
        ole.close()
    print("kvd-make database read by olefile as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
