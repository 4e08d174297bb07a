"""Timing and peak memory of one command, as the benchmark takes them.

Each command runs under GNU time, which reports the peak resident size of
the program itself (a child forked from this script would count the
script's memory too). Outputs named by the caller are removed before every
run, so that no run pays for (or profits from) the file an earlier run left.
"""
import os
import subprocess
import tempfile
import time


class Failed(Exception):
    pass


def run_once(args, outputs=(), env=None):
    """(seconds, peak RSS in KiB) of one run; Failed when it exits non-zero."""
    for path in outputs:
        if os.path.isdir(path):
            for name in os.listdir(path):
                os.unlink(os.path.join(path, name))
        elif os.path.exists(path):
            os.unlink(path)
    with tempfile.NamedTemporaryFile("r", suffix=".rss") as rss_file:
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", rss_file.name] + list(args),
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
        seconds = time.perf_counter() - start
        lines = rss_file.read().strip().splitlines()
    if done.returncode != 0:
        tail = done.stderr.decode(errors="replace").strip().splitlines()[-3:]
        raise Failed(f"{os.path.basename(args[0])} exited with {done.returncode}: {' | '.join(tail)}")
    rss = int(lines[-1]) if lines and lines[-1].isdigit() else 0
    return seconds, rss


def best_of(runs, args, outputs=(), env=None):
    """The fastest of `runs` runs and the highest peak memory among them."""
    best, peak = None, 0
    for _ in range(max(1, runs)):
        seconds, rss = run_once(args, outputs, env)
        best = seconds if best is None else min(best, seconds)
        peak = max(peak, rss)
    return best, peak


def env_with(**values):
    env = dict(os.environ)
    env.update({k: str(v) for k, v in values.items()})
    return env
