#!/usr/bin/env python3
"""Builds a legacy database with `gsf createole` from a directory tree whose property streams this script
encodes on its own, and checks that kvd-dump lists it exactly as expected.

usage: oracle_gsf.py KVD_DUMP
"""
import os
import struct
import subprocess
import sys
import tempfile


def short_text(text):
    data = text.encode("cp1251")
    return struct.pack("<h", len(data)) + data


def tagged_text(text):
    data = text.encode("cp1251")
    return struct.pack("<BB", 6, len(data)) + data


def long_text(text):
    data = text.encode("cp1251")
    return struct.pack("<i", len(data)) + data


def properties_ex(kind, description, version=4, region=0):
    region_bytes = struct.pack("<B", region) if version == 3 else struct.pack("<i", region)
    return (struct.pack("<iiddB", version, 0, 43525.5, 43526.5, kind) + region_bytes + struct.pack("<BBB", 0, 0, 0)
            + short_text(description) + short_text("") + short_text("") + short_text("")
            + b"0" * 30 + struct.pack("<q", 10000) + short_text("") + short_text("") + short_text(""))


def old_properties(kind, description):
    return struct.pack("<ddB", 43525.5, 43526.5, kind) + short_text(description) + short_text("1") * 3


def region_info(region_byte):
    return (struct.pack("<iiB", -0xFFFEFE, 1, region_byte) + tagged_text("Регион") + b"\x00" + tagged_text("")
            + b"\x00" + tagged_text("") + b"\x00" + tagged_text("") + struct.pack("<I", 12500))


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    kvd_dump = sys.argv[1]
    ids = {name: (digit * 30) for name, digit in
           [("a", "C"), ("b", "3"), ("c", "A"), ("d", "7"), ("e", "1"), ("f", "5"), ("g", "9"), ("h", "B")]}
    with tempfile.TemporaryDirectory() as work:
        root = os.path.join(work, "root")
        # Created in an order unlike the identifiers' order: the listing must follow the identifiers.
        a = os.path.join(root, ids["a"])
        write(os.path.join(a, "PropertiesEx"), properties_ex(1, "Папка  с:  именем.."))
        b = os.path.join(a, ids["b"])
        write(os.path.join(b, "Properties"), old_properties(2, "Старая стройка"))
        write(os.path.join(b, "RegionInfo"), region_info(3))
        c = os.path.join(b, ids["c"])
        write(os.path.join(c, "PropertiesEx"), properties_ex(6, "Смета , нечётная", version=3, region=7))
        write(os.path.join(c, "Data"), b"body")
        d = os.path.join(a, ids["d"])  # deleted, with a live-looking child that must not be listed
        write(os.path.join(d, "PropertiesEx"), properties_ex(2, "Удалённая"))
        write(os.path.join(d, "Recyclebin"), ids["h"].encode("ascii"))
        write(os.path.join(d, ids["g"], "PropertiesEx"), properties_ex(5, "Под удалённой"))
        e = os.path.join(root, ids["e"])  # no property stream at all
        write(os.path.join(e, "Data"), b"x")
        f = os.path.join(root, ids["f"])  # a version the reader refuses
        write(os.path.join(f, "PropertiesEx"), properties_ex(1, "Версия 5", version=5))
        write(os.path.join(root, "RECYCLER"),
              ids["h"].encode() + b"0" * 30 + struct.pack("<dB", 44000.0, 2) + long_text("Удалённая")
              + long_text("LocalRoot_00000000000000000000\\" + ids["a"] + "\\" + ids["d"]) + long_text(""))

        database = os.path.join(work, "UserDB.kvd")
        subprocess.run(["gsf", "createole", database] + sorted(os.listdir(root)), cwd=root, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        dump = subprocess.run([kvd_dump, database], capture_output=True)
        if dump.returncode != 0:
            print("kvd-dump failed:", dump.stderr.decode("utf-8", "replace"))
            return 1
        expected = [
            "\t0\tИмя не задано",
            "\\{e}\t0\tИмя не задано",
            "\\{f}\t0\tИмя не задано",
            "\\{a}\t1\tПапка с именем",
            "\\{a}\\{b}\t2\tСтарая стройка",
            "\\{a}\\{b}\\{c}\t6\tСмета, нечётная",
        ]
        expected = "".join(line.format(**ids) + "\n" for line in expected)
        actual = dump.stdout.decode("utf-8")
        if actual != expected:
            print("expected:\n" + expected + "actual:\n" + actual)
            return 1
    print("gsf-built database listed as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
