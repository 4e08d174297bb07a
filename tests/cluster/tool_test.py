#!/usr/bin/python3
"""Checks of lumetra-cluster that need no Slurm daemons.

sbatch and squeue are stand-ins on PATH that record what they were given;
array tasks are run as Slurm would run them (the tool with --task and
SLURM_ARRAY_TASK_ID) with the real engine, and their PDFs are checked with
qpdf and pdfinfo.

    tool_test.py --engine PATH --tool PATH [unittest arguments]
"""

import json
import os
import resource
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ENGINE = None
TOOL = None

FAKE_SBATCH = """#!/bin/sh
# Records its arguments, one per NUL-terminated field, and answers as
# sbatch --parsable does.
for a in "$@"; do printf '%s\\0' "$a"; done > "$FAKE_SLURM/sbatch.args"
echo "4711;check"
"""

FAKE_SQUEUE = """#!/bin/sh
# Lists the jobs named in $FAKE_SLURM/active as still queued.
cat "$FAKE_SLURM/active" 2>/dev/null
exit 0
"""


def make_tiffs(folder, count, prefix="scan"):
    """Writes count TIFF files into folder; returns {name: pages}."""
    out = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "make_tiffs.py"), folder, str(count), prefix],
                         check=True, capture_output=True, text=True).stdout
    pages = {}
    for line in out.splitlines():
        n, name = line.split("\t", 1)
        pages[name] = int(n)
    return pages


def json_load(path):
    with open(path) as f:
        return json.load(f)


def pdf_pages(path):
    out = subprocess.run(["pdfinfo", path], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    return None


def pdf_valid(path):
    return subprocess.run(["qpdf", "--check", path], capture_output=True).returncode == 0


class ClusterToolTest(unittest.TestCase):

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="lumetra-cluster-tool-")
        self.root = self.tmp.name
        fake = os.path.join(self.root, "fake")
        os.mkdir(fake)
        for name, text in (("sbatch", FAKE_SBATCH), ("squeue", FAKE_SQUEUE)):
            with open(os.path.join(fake, name), "w") as f:
                f.write(text)
            os.chmod(os.path.join(fake, name), 0o755)
        self.env = dict(os.environ, PATH=fake + os.pathsep + os.environ.get("PATH", ""), FAKE_SLURM=fake,
                        LUMETRA_ROOT=os.path.join(self.root, "data"), HOME=os.path.join(self.root, "home"),
                        XDG_CONFIG_HOME=os.path.join(self.root, "config"), LUMETRA_ENGINE=ENGINE)
        self.env.pop("SLURM_ARRAY_TASK_ID", None)
        self.env.pop("SLURM_ARRAY_JOB_ID", None)
        self.fake = fake
        self.out = os.path.join(self.root, "out")
        self.state = os.path.join(self.out, ".lumetra-cluster")

    def tearDown(self):
        self.tmp.cleanup()

    def tool(self, *args, env=None):
        return subprocess.run([TOOL] + list(args), env=env or self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=120)

    def sbatch_args(self):
        with open(os.path.join(self.fake, "sbatch.args")) as f:
            return f.read().split("\0")[:-1]

    def run_tasks(self):
        """Runs every array task of the last submission, as Slurm would."""
        args = self.sbatch_args()
        run = args[-1]
        shards = json_load(os.path.join(run, "run.json"))["shards"]
        for i in range(shards):
            env = dict(self.env, SLURM_ARRAY_TASK_ID=str(i), SLURM_ARRAY_JOB_ID="4711")
            subprocess.run([TOOL, "--task", run], env=env, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=120)
        return run

    def status(self):
        done = self.tool("--status", "-o", self.out)
        self.assertEqual(done.returncode, 0, done.stderr)
        counts = dict(line.split(": ") for line in done.stdout.splitlines()[:3])
        return {k: int(v) for k, v in counts.items()}, done.stdout

    # -- refusals -----------------------------------------------------------

    def test_bad_inputs_are_refused_before_anything_is_written(self):
        cases = [
            ("line break", ["a\nb.tif", "good.tif"], [], "line break"),
            ("carriage return", ["a\rb.tif"], [], "line break"),
            ("same output twice", ["x.tif", "x.JPG"], [], "more than one input"),
            ("missing input", [], ["nothing-here.tif"], "no such input"),
            ("no images", ["notes.txt"], [], "hold no image files"),
        ]
        for label, names, extra, message in cases:
            with self.subTest(label):
                src = tempfile.mkdtemp(dir=self.root)
                for name in names:
                    open(os.path.join(src, name), "wb").close()
                done = self.tool("-o", self.out, src, *[os.path.join(src, e) for e in extra])
                self.assertEqual(done.returncode, 2, done.stdout + done.stderr)
                self.assertIn(message, done.stderr)
                self.assertFalse(os.path.exists(self.state))
                self.assertFalse(os.path.exists(os.path.join(self.fake, "sbatch.args")))

    def test_engine_options_are_checked(self):
        src = os.path.join(self.root, "in")
        make_tiffs(src, 1)
        cases = [
            (["-o", "x.pdf"], "named by"),
            (["-p", "1"], "not supported"),
            (["-l", "log.txt"], "task logs"),
            (["-r"], "needs a value"),
            (["-z"], "not an engine option"),
            (["extra.tif"], "inputs go before"),
        ]
        for options, message in cases:
            with self.subTest(options):
                done = self.tool("-o", self.out, src, "--", *options)
                self.assertEqual(done.returncode, 2)
                self.assertIn(message, done.stderr)
        done = self.tool("--dry-run", "-o", self.out, src, "--", "-r", "-1", "-s", "-t", "a title")
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_missing_engine_is_reported(self):
        src = os.path.join(self.root, "in")
        make_tiffs(src, 1)
        done = self.tool("--engine", os.path.join(self.root, "no-engine"), "-o", self.out, src)
        self.assertEqual(done.returncode, 2)
        self.assertIn("engine not found", done.stderr)

    # -- submitting ---------------------------------------------------------

    def test_dry_run_prints_command_and_shards_and_writes_nothing(self):
        src = os.path.join(self.root, "in")
        make_tiffs(src, 7)
        done = self.tool("--dry-run", "-o", self.out, src, "--shards", "3", "--cpus", "4", "--mem", "8G",
                         "--time", "1:00:00", "--partition", "scans", "--max-running", "2")
        self.assertEqual(done.returncode, 0, done.stderr)
        first = done.stdout.splitlines()[0]
        for part in ("sbatch ", "--array=0-2%2", "--cpus-per-task=4", "--mem=8G", "--time=1:00:00",
                     "--partition=scans", "--task"):
            self.assertIn(part, first)
        self.assertIn("shard 0: 3 input(s)", done.stdout)
        self.assertIn("shard 1: 2 input(s)", done.stdout)
        self.assertIn("shard 2: 2 input(s)", done.stdout)
        self.assertFalse(os.path.exists(self.state))

    def test_convert_resume_and_status(self):
        src = os.path.join(self.root, "in")
        pages = make_tiffs(src, 9)
        done = self.tool("-o", self.out, src, "--shards", "4", "--", "-r", "-1")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("Submitted job array 4711", done.stdout)
        args = self.sbatch_args()
        self.assertEqual(args[-2], "--task")
        self.assertIn("--array=0-3", args)
        self.assertEqual(json_load(os.path.join(args[-1], "job.json"))["job_id"], "4711")
        self.assertEqual(self.status()[0], {"done": 0, "failed": 0, "pending": 9})

        self.run_tasks()
        for name, count in pages.items():
            pdf = os.path.join(self.out, os.path.splitext(name)[0] + ".pdf")
            self.assertTrue(pdf_valid(pdf), name)
            self.assertEqual(pdf_pages(pdf), count, name)
        self.assertEqual(self.status()[0], {"done": 9, "failed": 0, "pending": 0})
        self.assertEqual(os.listdir(os.path.join(self.state, "tmp")), [])

        again = self.tool("-o", self.out, src, "--", "-r", "-1")
        self.assertIn("Nothing to convert", again.stdout)

        # An input changed after its PDF was made is converted again, alone.
        changed = os.path.join(src, "scan 007.tif")
        later = time.time() + 5
        os.utime(changed, (later, later))
        again = self.tool("-o", self.out, src, "--", "-r", "-1")
        self.assertIn("1 input(s) into 1 PDF(s); 8 input(s) already done", again.stdout)
        self.assertEqual(self.status()[0], {"done": 8, "failed": 0, "pending": 1})

    def test_earlier_job_still_running_blocks_a_new_submission(self):
        src = os.path.join(self.root, "in")
        make_tiffs(src, 2)
        self.assertEqual(self.tool("-o", self.out, src).returncode, 0)
        os.unlink(os.path.join(self.fake, "sbatch.args"))
        with open(os.path.join(self.fake, "active"), "w") as f:
            f.write("4711\n")
        done = self.tool("-o", self.out, src)
        self.assertEqual(done.returncode, 1)
        self.assertIn("still queued or running", done.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.fake, "sbatch.args")))
        self.assertIn("still queued or running: job 4711", self.status()[1])

    def test_status_lists_what_killed_tasks_left(self):
        src = os.path.join(self.root, "in")
        make_tiffs(src, 1)
        self.assertEqual(self.tool("-o", self.out, src).returncode, 0)
        left = os.path.join(self.state, "tmp", "task-4711_0")
        os.makedirs(left)
        with open(os.path.join(self.fake, "active"), "w") as f:
            f.write("4711\n")
        self.assertNotIn(left, self.status()[1])
        os.unlink(os.path.join(self.fake, "active"))
        self.assertIn(left, self.status()[1])
        self.assertTrue(os.path.isdir(left))

    def test_sbatch_failure_leaves_no_run(self):
        src = os.path.join(self.root, "in")
        make_tiffs(src, 2)
        with open(os.path.join(self.fake, "sbatch"), "w") as f:
            f.write("#!/bin/sh\necho 'sbatch: error: invalid partition' >&2\nexit 1\n")
        done = self.tool("-o", self.out, src)
        self.assertEqual(done.returncode, 1)
        self.assertIn("invalid partition", done.stderr)
        self.assertEqual(os.listdir(os.path.join(self.state, "runs")), [])

    # -- tasks --------------------------------------------------------------

    def test_failed_input_is_listed_with_the_engine_message_and_retried(self):
        src = os.path.join(self.root, "in")
        make_tiffs(src, 2)
        with open(os.path.join(src, "broken.tif"), "wb") as f:
            f.write(b"II*\x00not a tiff")
        self.assertEqual(self.tool("-o", self.out, src).returncode, 0)
        self.run_tasks()
        counts, text = self.status()
        self.assertEqual(counts, {"done": 2, "failed": 1, "pending": 0})
        self.assertIn("[failed] " + os.path.join(src, "broken.tif"), text)
        self.assertFalse(os.path.exists(os.path.join(self.out, "broken.pdf")))
        again = self.tool("-o", self.out, src)
        self.assertIn("1 input(s) into 1 PDF(s)", again.stdout)

    def test_engine_that_cannot_write_its_output(self):
        # A file size limit stands for a full disk: the engine's write fails
        # part way, the failure is recorded and nothing reaches the output.
        src = os.path.join(self.root, "in")
        make_tiffs(src, 1)
        self.assertEqual(self.tool("-o", self.out, src).returncode, 0)
        run = self.sbatch_args()[-1]
        env = dict(self.env, SLURM_ARRAY_TASK_ID="0", SLURM_ARRAY_JOB_ID="4711")
        limit = lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (1500, 1500))
        task = subprocess.run([TOOL, "--task", run], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                              preexec_fn=limit, timeout=120)
        self.assertEqual(task.returncode, 1, task.stderr)
        self.assertEqual(self.status()[0], {"done": 0, "failed": 1, "pending": 0})
        self.assertFalse([n for n in os.listdir(self.out) if n.endswith(".pdf")])
        self.assertEqual(os.listdir(os.path.join(self.state, "tmp")), [])

    def test_name_that_is_not_utf8(self):
        src = os.path.join(self.root, "in")
        make_tiffs(src, 1)
        os.rename(os.path.join(src, "-dash 000.tif"), os.path.join(os.fsencode(src), b"caf\xe9 \xff.tif"))
        with open(os.path.join(src, "bad.tif"), "wb") as f:
            f.write(b"II*\x00not a tiff")
        os.rename(os.path.join(src, "bad.tif"), os.path.join(os.fsencode(src), b"bad \xfe.tif"))
        self.assertEqual(self.tool("-o", self.out, src).returncode, 0)
        self.run_tasks()
        self.assertEqual(pdf_pages(os.path.join(os.fsencode(self.out), b"caf\xe9 \xff.pdf")), 2)
        counts, text = self.status()
        self.assertEqual(counts, {"done": 1, "failed": 1, "pending": 0})
        self.assertIn("bad \\xfe.tif", text)

    def test_one_pdf_per_directory(self):
        src = os.path.join(self.root, "archive")
        one = make_tiffs(os.path.join(src, "box 1"), 3, "a")
        two = make_tiffs(os.path.join(src, "box 1", "day 2"), 2, "b")
        self.assertEqual(self.tool("--mode", "directory", "-o", self.out, src).returncode, 0)
        self.run_tasks()
        first = os.path.join(self.out, "archive", "box 1.pdf")
        second = os.path.join(self.out, "archive", "box 1", "day 2.pdf")
        self.assertEqual(pdf_pages(first), sum(one.values()))
        self.assertEqual(pdf_pages(second), sum(two.values()))
        self.assertEqual(self.status()[0], {"done": 5, "failed": 0, "pending": 0})

    def test_stopped_task_leaves_no_partial_output(self):
        src = os.path.join(self.root, "in")
        make_tiffs(src, 3)
        # An engine that writes part of its output, says so, and hangs.
        slow = os.path.join(self.root, "slow-engine")
        started = os.path.join(self.root, "started")
        with open(slow, "w") as f:
            f.write("#!/bin/bash\nprev=\nfor a in \"$@\"; do [ \"$prev\" = -o ] && printf '%%PDF-1.4\\n' > \"$a\";"
                    " prev=$a; done\ntouch '%s'\nexec sleep 60\n" % started)
        os.chmod(slow, 0o755)
        self.assertEqual(self.tool("--engine", slow, "-o", self.out, src, "--shards", "1").returncode, 0)
        run = self.sbatch_args()[-1]
        env = dict(self.env, SLURM_ARRAY_TASK_ID="0", SLURM_ARRAY_JOB_ID="4711")
        task = subprocess.Popen([TOOL, "--task", run], env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.time() + 30
            while not os.path.exists(started) and time.time() < deadline:
                time.sleep(0.1)
            self.assertTrue(os.path.exists(started))
            task.send_signal(signal.SIGTERM)
            self.assertEqual(task.wait(timeout=30), 128 + signal.SIGTERM)
        finally:
            if task.poll() is None:
                task.kill()
                task.wait()
        self.assertFalse([n for n in os.listdir(self.out) if n.endswith(".pdf")])
        self.assertEqual(os.listdir(os.path.join(self.state, "tmp")), [])
        self.assertEqual(self.status()[0], {"done": 0, "failed": 0, "pending": 3})


if __name__ == "__main__":
    argv = sys.argv[:1]
    rest = iter(sys.argv[1:])
    for arg in rest:
        if arg == "--engine":
            ENGINE = os.path.abspath(next(rest))
        elif arg == "--tool":
            TOOL = os.path.abspath(next(rest))
        else:
            argv.append(arg)
    if not ENGINE or not TOOL:
        sys.exit("usage: tool_test.py --engine PATH --tool PATH [unittest arguments]")
    unittest.main(argv=argv)
