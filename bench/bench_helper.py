"""Timing helpers shared by the benchmark scripts: one child process timed, with its peak memory."""
import os
import subprocess
import sys
import time


def run_with_usage(command, allowed_exit=1, stderr=None, peak_run=None):
    """Wall seconds, processor seconds (user + system) and peak resident memory (MiB) of one child
    process; exits when it failed. Linux starts a child's peak at the resident size of the process that
    forked it, so for a peak below this interpreter's size pass peak_run (the path of bench/peak's
    program), which forks the command from a small process."""
    if peak_run:
        result = subprocess.run([peak_run] + list(command), stdout=subprocess.PIPE, stderr=stderr, text=True,
                                check=True).stdout.split()
        seconds, processor, memory, code = float(result[0]), float(result[1]), int(result[2]) / 1024, int(result[3])
    else:
        start = time.perf_counter()
        child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=stderr)
        _, status, usage = os.wait4(child.pid, 0)
        seconds = time.perf_counter() - start
        processor, memory = usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024
        code = os.waitstatus_to_exitcode(status)
    if code > allowed_exit or code < 0:
        sys.exit(f"{command[0]} failed with {code}")
    return seconds, processor, memory


def run_measured(command, allowed_exit=1):
    """Seconds and peak resident memory (MiB) of one child process; exits when it failed."""
    seconds, _, memory = run_with_usage(command, allowed_exit)
    return seconds, memory


def timed(command):
    """Seconds one child process takes; it must succeed."""
    return run_measured(command, allowed_exit=0)[0]
