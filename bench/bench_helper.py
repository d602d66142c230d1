"""Timing helpers shared by the benchmark scripts: one child process timed, with its peak memory."""
import os
import subprocess
import sys
import time


def run_with_usage(command, allowed_exit=1, stderr=None):
    """Wall seconds, processor seconds (user + system) and peak resident memory (MiB) of one child
    process; exits when it failed."""
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=stderr)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code > allowed_exit or code < 0:
        sys.exit(f"{command[0]} failed with {code}")
    return seconds, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024


def run_measured(command, allowed_exit=1):
    """Seconds and peak resident memory (MiB) of one child process; exits when it failed."""
    seconds, _, memory = run_with_usage(command, allowed_exit)
    return seconds, memory


def timed(command):
    """Seconds one child process takes; it must succeed."""
    return run_measured(command, allowed_exit=0)[0]
