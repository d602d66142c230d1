#!/usr/bin/env python3
"""Whole-conversion benchmark: kvd-convert beside raw zlib over the same XML, its peak memory, and
kvd-convert --verify over what it wrote beside the conversion.

    convert_bench.py BUILD_DIR [ITEMS]      (default 20000 items: about 17,000 documents, 1 GB of XML)

Builds with kvd-make a database of ITEMS items (constructions of nine objects each, about 85% of the items
documents with bodies of 20 to 2,000 positions) and one half as large, converts both with kvd-convert, and
deflates the decoder's XML of the same bodies with raw zlib (level 6, one stream per document, one thread)
and, for the floor, with libdeflate as the ZIP writer does (deflate and CRC-32 of whole documents) on two
threads. Checks the large conversion's destination with kvd-convert --verify. Prints wall and processor time
of all three and of the check with its wall-time ratio to the conversion, the peak memory of both
conversions and, last, the wall-time ratio conversion / raw zlib. The large files live in a temporary folder beside the build and are
removed.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from bench_helper import run_with_usage  # noqa: E402

DISTINCT_BODIES = 40
OBJECTS_PER_CONSTRUCTION = 9
FOLDER_SHARE = 0.15


def positions_of(seed):
    """20 to 2,000 positions, spread evenly on a logarithmic scale."""
    return round(20 * 100 ** (seed / (DISTINCT_BODIES - 1)))


def document(seed):
    positions = [{"code": f"ФЕР{seed:02d}-{p:04d}", "name": f"Работа {p} по разделу {seed}, с материалами заказчика",
                  "unit": "м3", "qty": 1.25 + p, "price": 100.0 + seed * 3 + p} for p in range(positions_of(seed))]
    return {"title": f"Смета {seed}", "chapters": [{"name": f"Раздел {seed}", "positions": positions}]}


def make_bodies(build, folder):
    for seed in range(DISTINCT_BODIES):
        desc = os.path.join(folder, f"{seed:03d}.json")
        with open(desc, "w", encoding="utf-8") as out:
            json.dump(document(seed), out, ensure_ascii=False)
        subprocess.run([os.path.join(build, "tools/bodywriter/kvf-body"), desc,
                        os.path.join(folder, f"{seed:03d}.body")], check=True)


def make_database(build, folder, items, path, middle_body=None):
    """Returns the number of documents; document j has body j modulo DISTINCT_BODIES, except the middle one,
    which has the body file middle_body (in folder) when one is given."""
    folders_per_construction = 1 + OBJECTS_PER_CONSTRUCTION
    constructions = max(1, round(items * FOLDER_SHARE / folders_per_construction))
    documents = items - constructions * folders_per_construction
    objects = [[] for _ in range(constructions * OBJECTS_PER_CONSTRUCTION)]
    for j in range(documents):
        body = f"{j % DISTINCT_BODIES:03d}.body"
        if middle_body and j == documents // 2:
            body = middle_body
        objects[j * len(objects) // documents].append({"kind": "lorva", "description": f"Смета {j}",
                                          "body": {"file": body}})
    tree = [{"kind": "construction", "description": f"Стройка {c}",
             "children": [{"kind": "object", "description": f"Корпус {o}",
                           "children": objects[c * OBJECTS_PER_CONSTRUCTION + o]}
                          for o in range(OBJECTS_PER_CONSTRUCTION)]} for c in range(constructions)]
    desc = os.path.join(folder, os.path.basename(path) + ".json")
    with open(desc, "w", encoding="utf-8") as out:
        json.dump({"items": tree}, out, ensure_ascii=False)
    subprocess.run([os.path.join(build, "tools/kvd-make/kvd-make"), desc, path], check=True)
    return documents


def convert(build, work, database, verify=False):
    """Wall, processor and peak of the conversion; with verify, also wall and processor of kvd-convert
    --verify over what it wrote (which must match: exit 0)."""
    out = os.path.join(work, "out")
    program = os.path.join(build, "src/cli/kvd-convert")
    measured = run_with_usage([program, "--quiet", "--names=skip", database, out],
                              peak_run=os.path.join(build, "bench/peak/peak-run"))
    if verify:
        measured += run_with_usage([program, "--quiet", "--names=skip", "--verify", database, out],
                                   allowed_exit=0)[:2]
    shutil.rmtree(out)
    return measured


def index_only(build, database):
    """Peak memory of kvd-convert stopped at its first write: the database's index and the item model,
    nothing in flight. /proc takes no new folders, so the destination fails at once (exit 4)."""
    return run_with_usage([os.path.join(build, "src/cli/kvd-convert"), "--quiet", "--names=skip", database,
                           "/proc/kvd-convert-bench/out"], allowed_exit=4, stderr=subprocess.DEVNULL,
                          peak_run=os.path.join(build, "bench/peak/peak-run"))[2]


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    items = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
    with tempfile.TemporaryDirectory(dir=build, prefix="convert-bench-") as work:
        make_bodies(build, work)
        full = os.path.join(work, "full.kvd")
        documents = make_database(build, work, items, full)
        wall, cpu, memory, verify_wall, verify_cpu = convert(build, work, full, verify=True)
        index = index_only(build, full)
        os.remove(full)

        zlib_out = subprocess.run([os.path.join(build, "bench/convert/convert-bench-zlib"), work,
                                   os.path.join(work, "zlib"), str(documents)],
                                  check=True, capture_output=True, text=True).stdout.split()
        zlib_wall, zlib_cpu, xml_bytes = float(zlib_out[0]), float(zlib_out[1]), int(zlib_out[2])
        floor_wall, floor_cpu = float(zlib_out[3]), float(zlib_out[4])
        shutil.rmtree(os.path.join(work, "zlib"))

        half = os.path.join(work, "half.kvd")
        make_database(build, work, items // 2, half)
        _, _, memory_half = convert(build, work, half)
        index_half = index_only(build, half)

    print(f"items: {items}, documents: {documents}, XML: {xml_bytes / 1e6:.0f} MB, load average: "
          f"{os.getloadavg()[0]:.1f}")
    print(f"kvd-convert: wall {wall:.2f} s, processor {cpu:.2f} s")
    print(f"kvd-convert --verify of its destination: wall {verify_wall:.2f} s, processor {verify_cpu:.2f} s, "
          f"wall-time ratio verify / conversion {verify_wall / wall:.2f} (target at most 1)")
    print(f"raw zlib:    wall {zlib_wall:.2f} s, processor {zlib_cpu:.2f} s")
    print(f"libdeflate on 2 threads (the floor): wall {floor_wall:.2f} s, processor {floor_cpu:.2f} s, "
          f"wall-time ratio floor / zlib {floor_wall / zlib_wall:.2f}")
    print(f"peak memory: {memory:.1f} MiB ({items} items), {memory_half:.1f} MiB ({items // 2} items), "
          f"full / half {memory / memory_half:.2f}")
    print(f"  of which the index and model alone (stopped at the first write): {index:.1f} MiB and "
          f"{index_half:.1f} MiB; the rest (documents in flight): {memory - index:.1f} MiB and "
          f"{memory_half - index_half:.1f} MiB, full / half {(memory - index) / (memory_half - index_half):.2f}")
    print(f"processor-time ratio kvd-convert / zlib: {cpu / zlib_cpu:.2f}")
    print(f"wall-time ratio kvd-convert / zlib: {wall / zlib_wall:.2f}")


if __name__ == "__main__":
    main()
