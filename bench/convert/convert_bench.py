#!/usr/bin/env python3
"""Whole-conversion benchmark: kvd-convert beside raw zlib over the same XML, and its peak memory.

    convert_bench.py BUILD_DIR [DOCUMENTS]      (default 20000 documents, about 300 MB of bodies)

Builds a database of DOCUMENTS documents (and one twice as large) with kvd-make, converts it with
kvd-convert, and deflates the decoder's XML of the same bodies with raw zlib into one file per document.
Prints both times, their ratio, and kvd-convert's peak memory for both databases.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from bench_helper import run_measured  # noqa: E402

DISTINCT_BODIES = 40
POSITIONS = 150          # about 15 KB of body per document
DOCS_PER_OBJECT = 199


def document(seed):
    positions = [{"code": f"ФЕР{seed:02d}-{p:03d}", "name": f"Работа {p} по разделу {seed}, с материалами заказчика",
                  "unit": "м3", "qty": 1.25 + p, "price": 100.0 + seed * 3 + p} for p in range(POSITIONS)]
    return {"title": f"Смета {seed}", "chapters": [{"name": f"Раздел {seed}", "positions": positions}]}


def make_bodies(build, folder):
    for seed in range(DISTINCT_BODIES):
        desc = os.path.join(folder, f"{seed:03d}.json")
        with open(desc, "w", encoding="utf-8") as out:
            json.dump(document(seed), out, ensure_ascii=False)
        subprocess.run([os.path.join(build, "tools/bodywriter/kvf-body"), desc,
                        os.path.join(folder, f"{seed:03d}.body")], check=True)


def make_database(build, folder, documents, path):
    objects = []
    for start in range(0, documents, DOCS_PER_OBJECT):
        docs = [{"kind": "lorva", "description": f"Смета {i}",
                 "body": {"file": f"{i % DISTINCT_BODIES:03d}.body"}}
                for i in range(start, min(start + DOCS_PER_OBJECT, documents))]
        objects.append({"kind": "construction", "description": f"Стройка {start // DOCS_PER_OBJECT}",
                        "children": [{"kind": "object", "description": "Корпус", "children": docs}]})
    desc = os.path.join(folder, os.path.basename(path) + ".json")
    with open(desc, "w", encoding="utf-8") as out:
        json.dump({"items": objects}, out, ensure_ascii=False)
    subprocess.run([os.path.join(build, "tools/kvd-make/kvd-make"), desc, path], check=True)


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    documents = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
    convert = os.path.join(build, "src/cli/kvd-convert")
    with tempfile.TemporaryDirectory() as work:
        make_bodies(build, work)
        single = os.path.join(work, "single.kvd")
        double = os.path.join(work, "double.kvd")
        make_database(build, work, documents, single)
        make_database(build, work, 2 * documents, double)
        body_mb = sum(os.path.getsize(os.path.join(work, f"{i % DISTINCT_BODIES:03d}.body"))
                      for i in range(documents)) / 1e6

        ours, memory = run_measured([convert, "--quiet", "--names=skip", single, os.path.join(work, "out1")])
        shutil.rmtree(os.path.join(work, "out1"))
        zlib_out = subprocess.run([os.path.join(build, "bench/convert/convert-bench-zlib"), work,
                                   os.path.join(work, "zlib"), str(documents)],
                                  check=True, capture_output=True, text=True).stdout
        zlib_seconds = float(zlib_out.strip())
        shutil.rmtree(os.path.join(work, "zlib"))
        _, memory_double = run_measured([convert, "--quiet", "--names=skip", double, os.path.join(work, "out2")])

    print(f"documents: {documents}, bodies: {body_mb:.0f} MB")
    print(f"kvd-convert: {ours:.2f} s   raw zlib over the same XML: {zlib_seconds:.2f} s")
    print(f"peak memory: {memory:.1f} MiB ({documents} documents), {memory_double:.1f} MiB ({2 * documents})")
    print(f"memory ratio double/single: {memory_double / memory:.2f}")
    print(f"ratio kvd-convert / zlib: {ours / zlib_seconds:.2f}")


if __name__ == "__main__":
    main()
