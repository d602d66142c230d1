#!/usr/bin/env python3
"""The wizard beside kvd-convert: the same database converted by both, whole processes, best of three.

    wizard_bench.py BUILD_DIR [ITEMS]      (default 20000 items)

The database is built as convert_bench.py builds its own, with one estimate of 200,000 positions in the
middle. The wizard runs offscreen through wizard-drive (every page with its defaults, the database placed
as the user's database of a fresh Wine prefix), so it pays for its pages and its progress updates;
kvd-convert runs with --quiet. Prints both times and the ratio wizard / kvd-convert (target: at most
1.05), and last the longest time the wizard's event loop went without running during a run, measured by a
10 ms timer on its GUI thread (target: at most 100 ms).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "convert"))
import convert_bench  # noqa: E402  (the database generator)

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RUNS = 3
LARGE_POSITIONS = 200_000


def make_large_body(build, folder):
    document = {"title": "Большая смета", "chapters": [{"name": "Раздел", "positions": [
        {"code": f"ФЕР01-{p:06d}", "name": f"Работа {p} по разделу, с материалами заказчика", "unit": "м3",
         "qty": 1.25 + p % 50, "price": 100.0 + p % 700} for p in range(LARGE_POSITIONS)]}]}
    desc = os.path.join(folder, "large.json")
    with open(desc, "w", encoding="utf-8") as out:
        json.dump(document, out, ensure_ascii=False)
    subprocess.run([os.path.join(build, "tools/bodywriter/kvf-body"), desc, os.path.join(folder, "large.body")],
                   check=True)
    return "large.body"


def timed(command, env=None):
    """The wall time of command and what it printed."""
    start = time.perf_counter()
    result = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    seconds = time.perf_counter() - start
    if result.returncode > 1:
        sys.exit(f"{command[0]} failed with {result.returncode}")
    return seconds, result.stdout


def longest_gap(output):
    for line in output.splitlines():
        if line.startswith("longest event-loop gap: "):
            return int(line.split()[3])
    sys.exit("wizard-drive printed no event-loop gap")


def main():
    build = os.path.abspath(sys.argv[1])
    items = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
    with tempfile.TemporaryDirectory(prefix="wizard-bench.") as work:
        convert_bench.make_bodies(build, work)
        database = os.path.join(work, "UserDB.kvd")
        documents = convert_bench.make_database(build, work, items, database, make_large_body(build, work))
        prefix = os.path.join(work, "prefix")
        subprocess.run([os.path.join(SOURCE, "scripts/fake-prefix"), prefix, database], check=True)
        documents_folder = subprocess.run(["find", prefix, "-type", "d", "-name", "Documents"], check=True,
                                          capture_output=True, text=True).stdout.split()[0]
        env = dict(os.environ, WINEPREFIX=prefix, QT_QPA_PLATFORM="offscreen")
        convert_times, wizard_times, gaps = [], [], []
        out = os.path.join(work, "out")
        wizard_out = os.path.join(documents_folder, "Вантор")

        def clear_outputs():
            # Both runs start from the same state: no output of either, and the deletions written back,
            # so neither pays for the other's files.
            shutil.rmtree(out, ignore_errors=True)
            shutil.rmtree(wizard_out, ignore_errors=True)
            os.sync()

        for _ in range(RUNS):
            clear_outputs()
            convert_times.append(timed([os.path.join(build, "src/cli/kvd-convert"), "--quiet", "--names=skip",
                                        database, out])[0])
            clear_outputs()
            seconds, output = timed([os.path.join(build, "tools/wizard-drive/wizard-drive"), "--stalls"], env)
            wizard_times.append(seconds)
            gaps.append(longest_gap(output))
        converted = min(convert_times)
        wizard = min(wizard_times)
        print(f"items: {items}, documents: {documents}, one of them of {LARGE_POSITIONS:,} positions")
        print(f"kvd-convert: {converted:.2f} s (runs: {', '.join(f'{t:.2f}' for t in convert_times)})")
        print(f"wizard:      {wizard:.2f} s (runs: {', '.join(f'{t:.2f}' for t in wizard_times)})")
        print(f"ratio wizard / kvd-convert: {wizard / converted:.3f} (target <= 1.05)")
        print(f"longest event-loop gap of the wizard: {max(gaps)} ms (runs: {', '.join(map(str, gaps))}; "
              "target <= 100)")


if __name__ == "__main__":
    main()
