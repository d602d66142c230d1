#!/usr/bin/env python3
"""Damages copies of a database at random and checks that every document reaches the user.

    damage_sweep.py BUILD_DIR [COPIES] [DATABASE]   (default 100 copies of BUILD_DIR/samples/sample.kvd)

Each copy has one to three random places overwritten: a whole 512-byte sector with random bytes, 128 bytes
(one directory entry's size) with zeros, or four single bytes. kvd-convert converts each copy with an error
log. A copy is accounted for when the conversion ended with exit 4 and a reason (the database as a whole
cannot be read) or when the documents written plus the documents the error log names (an entry naming a
folder covers every document below it in the intact database; an entry naming an item by its storage
identifier is mapped back through kvd-dump of the intact database) are at least as many as the intact
database holds. A hang (120 s) or a signal counts as unaccounted. Printed last: "unaccounted N of COPIES".
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile


def convert(program, database, out):
    log = out + ".log"
    try:
        done = subprocess.run([program, "--names=trim", "--error-log", log, database, out],
                              capture_output=True, timeout=120)
    except subprocess.TimeoutExpired:
        return "timeout", set(), [], ""
    written = set()
    for root, _, files in os.walk(out):
        written.update(os.path.relpath(os.path.join(root, f[:-5]), out) for f in files if f.endswith(".kvfx"))
    errors = []
    if os.path.exists(log):
        with open(log, encoding="utf-8", errors="replace") as text:
            errors = [line.strip()[1:] for line in text if line.startswith("/")]
    return done.returncode, written, errors, done.stderr.decode(errors="replace")


def paths_by_identifier(build, database):
    """Storage identifier -> the item's display path, from kvd-dump's "raw path<TAB>kind<TAB>name" lines."""
    dump = subprocess.run([os.path.join(build, "tools/kvd-dump/kvd-dump"), database],
                          capture_output=True, text=True).stdout
    names = {}
    for line in dump.splitlines():
        parts = line.split("\t")
        if len(parts) >= 3 and parts[0].startswith("\\"):
            names[tuple(parts[0].strip("\\").split("\\"))] = parts[2]
    return {chain[-1]: "/".join(names.get(chain[:k + 1], "?") for k in range(len(chain))) for chain in names}


def named_path(entry, by_id):
    """An error-log path whose last part is a storage identifier, with the item's intact name there."""
    parent, _, last = entry.rpartition("/")
    if last not in by_id:
        return entry
    name = by_id[last].rpartition("/")[2]
    return f"{parent}/{name}" if parent else name


def damage(data, rng):
    damaged = bytearray(data)
    kind = rng.choice(["sector", "zeros", "bytes"])
    for _ in range(rng.randint(1, 3)):
        at = rng.randrange(512, len(damaged) - 512)
        if kind == "sector":
            at -= at % 512
            damaged[at:at + 512] = bytes(rng.randrange(256) for _ in range(512))
        elif kind == "zeros":
            at -= at % 128
            damaged[at:at + 128] = bytes(128)
        else:
            for k in range(4):
                damaged[at + k] = rng.randrange(256)
    return damaged


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    copies = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    source = sys.argv[3] if len(sys.argv) > 3 else os.path.join(build, "samples/sample.kvd")
    program = os.path.join(build, "src/cli/kvd-convert")
    rng = random.Random(2026)
    work = tempfile.mkdtemp(prefix="kvd-damage.")
    try:
        _, written, errors, _ = convert(program, source, os.path.join(work, "intact"))
        documents = written | set(errors)
        by_id = paths_by_identifier(build, source)
        print(f"intact: {len(documents)} documents")
        with open(source, "rb") as file:
            data = file.read()
        unaccounted, codes = 0, {}
        for i in range(copies):
            database, out = os.path.join(work, f"d{i}.kvd"), os.path.join(work, f"o{i}")
            with open(database, "wb") as file:
                file.write(damage(data, rng))
            code, written, errors, stderr = convert(program, database, out)
            codes[code] = codes.get(code, 0) + 1
            if code == "timeout" or code < 0:
                print(f"copy {i}: hang or signal ({code})")
                unaccounted += 1
                continue
            named = [named_path(entry, by_id) for entry in errors]
            accounted = len(written) + sum(max(1, sum(1 for d in documents if d.startswith(e + "/"))) for e in named)
            if not ((code == 4 and stderr.strip()) or accounted >= len(documents)):
                print(f"copy {i}: exit {code}, {accounted} of {len(documents)} documents written or named")
                unaccounted += 1
            shutil.rmtree(out, ignore_errors=True)
            os.remove(database)
        print("exit codes:", ", ".join(f"{k}: {v}" for k, v in sorted(codes.items(), key=str)))
        print(f"unaccounted {unaccounted} of {copies}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
