#!/usr/bin/env python3
"""Interrupted conversions leave only whole files and can be resumed: kvd-convert killed with SIGKILL at
random moments, then run again with --resume.

    kill_bench.py BUILD_DIR [KILLS] [DOCUMENTS] [SEED]     (defaults 20 kills, 3000 documents, seed 13)

Builds a database of DOCUMENTS documents with kvd-make, times one whole conversion and keeps its
destination, then runs KILLS conversions, each into a fresh destination, and kills each with SIGKILL at a
moment drawn (seeded) from the length of a whole run. After every kill it checks: every container present
passes `unzip -t` and kvfx-info (which verifies the signature), no temporary file of the atomic writer
(".*.kvd-tmp") and no empty file is left, and the source is byte-identical (SHA-256 before and after).
Then it resumes the conversion (`--resume`) into that destination and compares it with the whole
conversion's: the same files, containers with the same properties and the same body apart from the
signature attribute, descriptors byte for byte. Prints the counts, "equal N of N" last, and exits 1 when any
check failed.
"""
import hashlib
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zipfile

DOCS_PER_OBJECT = 150


def document(seed):
    positions = [{"code": f"ФЕР{seed:02d}-{p:03d}", "name": f"Работа {p}", "unit": "м3", "qty": 1.5 + p,
                  "price": 10.0 + p} for p in range(20)]
    return {"title": f"Смета {seed}", "chapters": [{"name": "Раздел", "positions": positions}]}


def make_database(build, folder, documents):
    objects = []
    for start in range(0, documents, DOCS_PER_OBJECT):
        docs = [{"kind": "lorva", "description": f"Смета {i}", "body": {"document": document(i % 40)}}
                for i in range(start, min(start + DOCS_PER_OBJECT, documents))]
        objects.append({"kind": "object", "description": f"Корпус {start // DOCS_PER_OBJECT}", "children": docs})
    desc = os.path.join(folder, "kill.json")
    with open(desc, "w", encoding="utf-8") as out:
        json.dump({"items": [{"kind": "construction", "description": "Стройка", "children": objects}]}, out,
                  ensure_ascii=False)
    path = os.path.join(folder, "UserDB.kvd")
    subprocess.run([os.path.join(build, "tools/kvd-make/kvd-make"), desc, path], check=True)
    return path


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def check_destination(build, root):
    """(containers, bad containers, leftovers: temporary or empty files)."""
    containers, leftovers = [], []
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            if name.endswith(".kvd-tmp") or os.path.getsize(path) == 0:
                leftovers.append(path)
            elif name.endswith(".kvfx"):
                containers.append(path)
    bad = []
    for folder in sorted({os.path.dirname(path) for path in containers}):
        # unzip takes a wildcard for the archive name: one run per folder, each container on its own only
        # when the folder fails.
        pattern = os.path.join(folder, "*.kvfx").replace("[", "[[]")
        whole = subprocess.run(["unzip", "-tqq", pattern], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if whole.returncode == 0:
            continue
        for path in containers:
            if os.path.dirname(path) == folder and subprocess.run(
                    ["unzip", "-tqq", path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
                bad.append(path)
    for start in range(0, len(containers), 200):  # kvfx-info takes many containers at once
        batch = containers[start:start + 200]
        info = subprocess.run([os.path.join(build, "tools/kvfx-info/kvfx-info")] + batch,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if info.returncode != 0:
            bad.append(info.stderr.strip())
    return len(containers), bad, leftovers


SIGN = re.compile(rb' VantorSign="[^"]*"')


def snapshot(root):
    """Every file by its relative path: a container as its properties and its body without the signature
    (whose letters and date differ from one saving to the next), anything else as it is."""
    files = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            if name.endswith(".kvfx"):
                try:
                    with zipfile.ZipFile(path) as archive:
                        content = archive.read("Properties.txt") + b"\n" + SIGN.sub(b"", archive.read("Data.xml"))
                except (zipfile.BadZipFile, KeyError) as error:
                    content = f"unreadable: {error}".encode()
            else:
                with open(path, "rb") as f:
                    content = f.read()
            files[os.path.relpath(path, root)] = content
    return files


def differences(expected, actual):
    """The relative paths that are missing, extra or different."""
    return sorted(set(expected) ^ set(actual)) + sorted(p for p in set(expected) & set(actual)
                                                        if expected[p] != actual[p])


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    kills = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    documents = int(sys.argv[3]) if len(sys.argv) > 3 else 3000
    rng = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 13)
    convert = os.path.join(build, "src/cli/kvd-convert")
    with tempfile.TemporaryDirectory(prefix="kill-bench-") as work:
        source = make_database(build, work, documents)
        before = sha256(source)
        start = time.perf_counter()
        subprocess.run([convert, "--quiet", source, os.path.join(work, "whole")], check=True,
                       stdout=subprocess.DEVNULL)
        whole = time.perf_counter() - start
        expected = snapshot(os.path.join(work, "whole"))
        print(f"{documents} documents, one whole conversion {whole:.1f} s")
        checked = bad_total = leftover_total = finished = source_changed = equal = 0
        kept_total = 0
        for k in range(kills):
            destination = os.path.join(work, f"out{k}")
            child = subprocess.Popen([convert, "--quiet", source, destination], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
            try:
                child.wait(timeout=rng.uniform(0.05, whole))
                finished += 1  # it ended before the kill came
            except subprocess.TimeoutExpired:
                child.send_signal(signal.SIGKILL)
                child.wait()
            count, bad, leftovers = check_destination(build, destination) if os.path.isdir(destination) else (0, [], [])
            checked += count
            bad_total += len(bad)
            leftover_total += len(leftovers)
            for line in bad + leftovers:
                print(f"kill {k}: {line}")
            if sha256(source) != before:
                source_changed += 1
                print(f"kill {k}: the source changed")
            resumed = subprocess.run([convert, "--quiet", "--resume", source, destination], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
            kept = re.search(r"Из них сохранено с прошлого запуска: (\d+)", resumed.stdout)
            kept_total += int(kept.group(1)) if kept else 0
            different = differences(expected, snapshot(destination))
            if resumed.returncode == 0 and not different:
                equal += 1
            else:
                print(f"kill {k}: resumed with exit code {resumed.returncode} {resumed.stderr.strip()}; "
                      f"differs from the whole conversion in {len(different)} files: {different[:5]}")
            shutil.rmtree(destination, ignore_errors=True)
        print(f"kills: {kills - finished} (runs that ended before their kill: {finished}), containers checked: "
              f"{checked}, bad containers: {bad_total}, leftovers (temporary or empty files): {leftover_total}, "
              f"source changed after: {source_changed}, containers kept by the resumed runs: {kept_total}")
        print(f"equal {equal} of {kills}")
        return 0 if bad_total == leftover_total == source_changed == 0 and equal == kills else 1


if __name__ == "__main__":
    sys.exit(main())
