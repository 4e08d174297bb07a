#!/usr/bin/env python3
"""Runs the speed benchmark's quick JPEG set in a temporary directory and
checks that it printed its table with a judged JPEG row (PASS or MISS; the
timing itself is not judged here)."""
import os
import re
import subprocess
import sys
import tempfile

bench, vorlent = sys.argv[1], sys.argv[2]
with tempfile.TemporaryDirectory(prefix="bench-smoke-") as work:
    env = dict(os.environ, TMPDIR=work, HOME=work, LUMETRA_ROOT=os.path.join(work, "root"),
               XDG_CONFIG_HOME=os.path.join(work, "config"), XDG_DATA_HOME=os.path.join(work, "data"))
    done = subprocess.run([sys.executable, bench, "--quick", "--sets", "jpeg", "--vorlent", vorlent,
                           "--work", os.path.join(work, "corpus")], capture_output=True, text=True, env=env,
                          timeout=50)
print(done.stdout)
print(done.stderr, file=sys.stderr)
if done.returncode != 0:
    sys.exit(f"the benchmark exited with {done.returncode}")
if not re.search(r"^jpeg\s+10 pages vs cat of the same bytes\s.*\s(PASS|MISS)", done.stdout, re.M):
    sys.exit("no judged JPEG row in the table")
if not re.search(r"\d+ of \d+ targets met; \d+ cores available", done.stdout):
    sys.exit("no summary line")
