#!/usr/bin/env python3
"""The wizard beside kvd-convert: the same database converted by both, whole processes, best of three.

    wizard_bench.py BUILD_DIR [DOCUMENTS]      (default 5000 documents)

The database is built as convert_bench.py builds its own. The wizard runs offscreen through wizard-drive
(every page with its defaults, the database placed as the user's database of a fresh Wine prefix), so it
pays for its pages, its progress updates and its event pumping; kvd-convert runs with --quiet. Prints both
times and the ratio wizard / kvd-convert (target: at most 1.05).
"""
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


def timed(command, env=None):
    start = time.perf_counter()
    result = subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seconds = time.perf_counter() - start
    if result.returncode > 1:
        sys.exit(f"{command[0]} failed with {result.returncode}")
    return seconds


def main():
    build = os.path.abspath(sys.argv[1])
    documents = int(sys.argv[2]) if len(sys.argv) > 2 else 5000
    with tempfile.TemporaryDirectory(prefix="wizard-bench.") as work:
        convert_bench.make_bodies(build, work)
        database = os.path.join(work, "UserDB.kvd")
        convert_bench.make_database(build, work, documents, database)
        prefix = os.path.join(work, "prefix")
        subprocess.run([os.path.join(SOURCE, "scripts/fake-prefix"), prefix, database], check=True)
        documents_folder = subprocess.run(["find", prefix, "-type", "d", "-name", "Documents"], check=True,
                                          capture_output=True, text=True).stdout.split()[0]
        env = dict(os.environ, WINEPREFIX=prefix, QT_QPA_PLATFORM="offscreen")
        convert_times, wizard_times = [], []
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
                                        database, out]))
            clear_outputs()
            wizard_times.append(timed([os.path.join(build, "tools/wizard-drive/wizard-drive")], env))
        converted = min(convert_times)
        wizard = min(wizard_times)
        print(f"documents: {documents}")
        print(f"kvd-convert: {converted:.2f} s (runs: {', '.join(f'{t:.2f}' for t in convert_times)})")
        print(f"wizard:      {wizard:.2f} s (runs: {', '.join(f'{t:.2f}' for t in wizard_times)})")
        print(f"ratio wizard / kvd-convert: {wizard / converted:.3f} (target <= 1.05)")


if __name__ == "__main__":
    main()
