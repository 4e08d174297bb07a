#!/usr/bin/env python3
"""Speed and memory of vorlent against the programs a user would pick
instead, on the same inputs in the same run. Every figure is a ratio against
its peer measured in this run, with the machine's core count, and each
target is marked PASS or MISS.

    bench/images/run.py [--vorlent build/bin/vorlent] [--sets ocr,batch,...]
                        [--quick] [--runs 3] [--work DIR]

Sets (all by default; --sets picks some):
  ocr     20 A4 text pages at 300 dpi (DejaVu Sans, real sentences), bilevel.
          `vorlent -x 1` with VORLENT_JOBS=N (N = the cores this process may
          use) against `ocrmypdf -j N` (same Tesseract, language eng, output
          type pdf, no optimisation, no deskew or cleaning) and against
          vorlent with VORLENT_JOBS=1; the text layers of both vorlent runs
          must hold the same words (pdftotext). ocrmypdf takes one PDF: it
          gets img2pdf's PDF of the pages, made beforehand and not timed.
  batch   100 single-page files through per-file batch mode
          (-o 'DIR/*.pdf'), VORLENT_JOBS=N against VORLENT_JOBS=1.
  g4      100 single-page Group 4 files against img2pdf.
  fax     a 100-page Group 3 fax against tiff2pdf.
  n2      -n 2 (JBIG2) over 100 bilevel A4 pages against `tiffcp -c g4` over
          the same pages.
  jpeg    100 A4 JPEG pages against `cat` of the same files into one file.
  png     100 A4 PNG pages against `cat` likewise.
  lzw     25 A4 grey LZW pages against img2pdf (img2pdf takes seconds a page).
  memory  peak memory of 100 and of 10,000 pages of a small JPEG (a list
          file repeating it), VORLENT_JOBS=N: at most 64 MiB + 32 MiB per
          job (the highest peak of every vorlent run of this run), and flat:
          the 10,000-page peak within 10% of the 100-page one, or grown by
          no more than 256 bytes a page (what the document must remember of
          each page until it is closed: offsets, page tree, bookmark).

Each command is timed as the best of --runs runs (3; a command whose first
run takes over 15 s runs once, as OCR does). --quick makes a smoke run:
fewer and fewer distinct pages, one run each. The corpus is drawn with
ImageMagick into --work (kept, and reused by later runs) or a temporary
directory. Drawing the corpus takes some five minutes on two cores; the
sets without OCR take about five more. The OCR set runs vorlent twice and
ocrmypdf once over 20 pages: at 2 s a page per core that is two minutes, at
the 20 s a page of Tesseract fighting its own threads, a quarter of an hour.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import corpus as corpus_mod  # noqa: E402
import measure  # noqa: E402
from measure import Failed  # noqa: E402

ALL_SETS = ("ocr", "batch", "g4", "fax", "n2", "jpeg", "png", "lzw", "memory")
SLOW_RUN = 15.0  # seconds: a command this slow is timed once


class Row:
    def __init__(self, name, what, ours=None, peer=None, ratio=None, target="", ok=None, note=""):
        self.name, self.what, self.ours, self.peer = name, what, ours, peer
        self.ratio, self.target, self.ok, self.note = ratio, target, ok, note


class Bench:
    def __init__(self, opts, work, out):
        self.opts = opts
        self.vorlent = opts.vorlent
        self.out = out
        self.corpus = corpus_mod.Corpus(work, opts.quick)
        self.jobs = len(os.sched_getaffinity(0))
        self.runs = 1 if opts.quick else opts.runs
        self.rows = []
        self.peaks = []  # (set, KiB) of every vorlent run

    def count(self, full, quick):
        return quick if self.opts.quick else full

    def time(self, args, outputs=(), env=None, runs=None):
        runs = self.runs if runs is None else runs
        seconds, rss = measure.run_once(args, outputs, env)
        if runs > 1 and seconds < SLOW_RUN:
            more, more_rss = measure.best_of(runs - 1, args, outputs, env)
            seconds, rss = min(seconds, more), max(rss, more_rss)
        return seconds, rss

    def ours(self, name, args, outputs=(), jobs=None, runs=None):
        env = measure.env_with(VORLENT_JOBS=jobs or self.jobs)
        seconds, rss = self.time([self.vorlent] + args, outputs, env, runs)
        self.peaks.append((name, rss))
        return seconds

    def o(self, name):
        return os.path.join(self.out, name)

    def faster(self, name, what, ours, peer, at_least):
        """A row for 'vorlent at least at_least times as fast as the peer'."""
        ratio = peer / ours if ours > 0 else float("inf")
        self.rows.append(Row(name, what, ours, peer, f"{ratio:.2f}x", f">= {at_least:g}x", ratio >= at_least))

    # ------------------------------------------------------------------ sets

    def companion(self, name):
        """True when the engine's companion program `name` is beside it."""
        return os.access(os.path.join(os.path.dirname(self.vorlent), name), os.X_OK)

    def set_ocr(self):
        if not self.companion("OCREng"):
            self.rows.append(Row("ocr", "not run", ok=False, note="OCREng is not beside vorlent (build it)"))
            return
        files = self.corpus.ocr(self.count(20, 2))
        runs = 1 if self.opts.quick else 2
        many = self.o("ocr-jobs-n.pdf")
        one = self.o("ocr-jobs-1.pdf")
        t_many = self.ours("ocr", ["-x", "1", "-o", many] + files, [many], runs=runs)
        t_one = self.ours("ocr", ["-x", "1", "-o", one] + files, [one], jobs=1, runs=runs)
        ocrmypdf, img2pdf = shutil.which("ocrmypdf"), shutil.which("img2pdf")
        if ocrmypdf and img2pdf:
            source = self.o("ocr-source.pdf")
            subprocess.run([img2pdf, "-o", source] + files, check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            done = self.o("ocr-ocrmypdf.pdf")
            t_peer, _ = self.time([ocrmypdf, "-q", "-j", str(self.jobs), "-l", "eng", "--output-type", "pdf",
                                   "-O", "0", "--tesseract-timeout", "3600", source, done], [done], runs=runs)
            self.faster("ocr", f"-x 1, {self.jobs} jobs vs ocrmypdf -j {self.jobs}", t_many, t_peer, 1)
        else:
            self.rows.append(Row("ocr", "vs ocrmypdf", note="ocrmypdf or img2pdf missing"))
        if self.jobs >= 2:
            self.faster("ocr", f"-x 1, {self.jobs} jobs vs 1 job", t_many, t_one, 1.7)
        else:
            self.rows.append(Row("ocr", "jobs vs 1 job", t_many, t_one, note="one core: no parallel target"))
        words = [pdf_words(path) for path in (one, many)]
        same = words[0] == words[1] and len(words[0]) > 0
        self.rows.append(Row("ocr", "text layer words, 1 job vs N", ratio=f"{len(words[0])}/{len(words[1])}",
                             target="the same", ok=same))

    def set_batch(self):
        count = self.count(100, 10)
        source = self.corpus.g4()
        folder = self.o("batch-in")
        os.makedirs(folder, exist_ok=True)
        for i, path in enumerate(self.corpus.repeat(source, count)):
            shutil.copyfile(path, os.path.join(folder, f"page-{i:03d}.tif"))
        target = self.o("batch-out")
        os.makedirs(target, exist_ok=True)
        args = ["-o", os.path.join(target, "*.pdf"), os.path.join(folder, "*.tif")]
        t_many = self.ours("batch", args, [target])
        made = len([n for n in os.listdir(target) if n.endswith(".pdf")])
        t_one = self.ours("batch", args, [target], jobs=1)
        if made != count:
            self.rows.append(Row("batch", f"{count} files", t_many, t_one, ok=False,
                                 note=f"{made} of {count} PDFs written"))
        elif self.jobs >= 2:
            self.faster("batch", f"{count} files, {self.jobs} jobs vs 1 job", t_many, t_one, 1.7)
        else:
            self.rows.append(Row("batch", f"{count} files", t_many, t_one, note="one core: no parallel target"))

    def set_g4(self):
        files = self.corpus.repeat(self.corpus.g4(), self.count(100, 10))
        self.versus_img2pdf("g4", f"{len(files)} single-page Group 4 files", files, 1.5)

    def set_lzw(self):
        files = self.corpus.repeat(self.corpus.lzw(), self.count(25, 3))
        self.versus_img2pdf("lzw", f"{len(files)} grey LZW pages", files, 8)

    def versus_img2pdf(self, name, what, files, at_least):
        ours = self.o(f"{name}.pdf")
        t_ours = self.ours(name, ["-o", ours] + files, [ours])
        img2pdf = shutil.which("img2pdf")
        if not img2pdf:
            self.rows.append(Row(name, what, t_ours, note="img2pdf missing"))
            return
        peer = self.o(f"{name}-img2pdf.pdf")
        t_peer, _ = self.time([img2pdf, "-o", peer] + files, [peer])
        self.faster(name, f"{what} vs img2pdf", t_ours, t_peer, at_least)

    def set_fax(self):
        pages = self.count(100, 10)
        fax = self.corpus.fax_g3(pages)
        ours = self.o("fax.pdf")
        t_ours = self.ours("fax", ["-o", ours, fax], [ours])
        peer = self.o("fax-tiff2pdf.pdf")
        t_peer, _ = self.time(["tiff2pdf", "-o", peer, fax], [peer])
        self.faster("fax", f"{pages}-page Group 3 fax vs tiff2pdf", t_ours, t_peer, 2)

    def set_n2(self):
        if not self.companion("kernel"):
            self.rows.append(Row("n2", "not run", ok=False, note="the JBIG2 compressor (kernel) is not beside vorlent"))
            return
        pages = self.count(100, 10)
        source = self.corpus.bilevel(pages)
        ours = self.o("n2.pdf")
        t_ours = self.ours("n2", ["-n", "2", "-o", ours, source], [ours])
        peer = self.o("n2-tiffcp.tif")
        t_peer, _ = self.time(["tiffcp", "-c", "g4", source, peer], [peer])
        jbig2 = open(ours, "rb").read().count(b"/JBIG2Decode")
        row_what = f"-n 2 over {pages} bilevel pages vs tiffcp -c g4"
        self.faster("n2", row_what, t_ours, t_peer, 1)
        if jbig2 == 0:
            self.rows[-1].note = "no JBIG2 image written (is the compressor built beside vorlent?)"

    def versus_cat(self, name, files):
        ours = self.o(f"{name}.pdf")
        t_ours = self.ours(name, ["-o", ours] + files, [ours])
        copy = self.o(f"{name}-cat.bin")
        t_cat, _ = self.time(["sh", "-c", 'cat "$@" > "$0"', copy] + files, [copy])
        # The same copy made durable, as vorlent's replace by rename does
        # (fsync before the rename): shown for reference.
        t_sync, _ = self.time(["sh", "-c", 'cat "$@" > "$0" && sync "$0"', copy] + files, [copy])
        ratio = t_ours / t_cat if t_cat > 0 else float("inf")
        self.rows.append(Row(name, f"{len(files)} pages vs cat of the same bytes", t_ours, t_cat,
                             f"{ratio:.2f}x cat", "<= 1.5x cat", ratio <= 1.5,
                             f"cat + fsync {t_sync:.3f} s: {t_ours / t_sync:.2f}x"))

    def set_jpeg(self):
        self.versus_cat("jpeg", self.corpus.repeat(self.corpus.jpeg(), self.count(100, 10)))

    def set_png(self):
        self.versus_cat("png", self.corpus.repeat(self.corpus.png(), self.count(100, 10)))

    def set_memory(self):
        small = self.corpus.small_jpeg()
        counts = (100, self.count(10000, 1000))
        peaks = {}
        for count in counts:
            listing = self.o(f"memory-{count}.ver")
            with open(listing, "w") as f:
                f.write((small + "\n") * count)
            pdf = self.o(f"memory-{count}.pdf")
            env = measure.env_with(VORLENT_JOBS=self.jobs)
            _, peaks[count] = measure.run_once([self.vorlent, "-o", pdf, listing], [pdf], env)
            self.peaks.append(("memory", peaks[count]))
        low, high = peaks[counts[0]], peaks[counts[1]]
        growth = (high - low) / low * 100 if low else 0
        per_page = (high - low) * 1024 / (counts[1] - counts[0])
        # Flat: no page's data stay behind. What a writer must keep per page
        # until the end (its cross-reference offsets, its place in the page
        # tree, its bookmark title) is some tens of bytes.
        self.rows.append(Row("memory", f"peak, {counts[0]} vs {counts[1]} pages", ratio=f"{per_page:.0f} B/page",
                             target="<= 256 B/page", ok=growth <= 10 or per_page <= 256,
                             note=f"{low / 1024:.1f} MiB, {high / 1024:.1f} MiB, {growth:+.1f}%"))

    def memory_limit_row(self):
        if not self.peaks:
            return
        limit = (64 + 32 * self.jobs) * 1024
        name, peak = max(self.peaks, key=lambda p: p[1])
        self.rows.append(Row("memory", f"highest vorlent peak (set {name})", ratio=f"{peak / 1024:.1f} MiB",
                             target=f"<= {limit // 1024} MiB", ok=peak <= limit,
                             note=f"64 MiB + 32 MiB x {self.jobs} jobs"))

    # ----------------------------------------------------------------- table

    def print_table(self):
        print()
        header = f"{'set':<7} {'measure':<52} {'vorlent s':>9} {'peer s':>9} {'ratio':>12} {'target':>12}  result"
        print(header)
        print("-" * len(header))
        for r in self.rows:
            ours = f"{r.ours:.3f}" if r.ours is not None else ""
            peer = f"{r.peer:.3f}" if r.peer is not None else ""
            result = "" if r.ok is None else ("PASS" if r.ok else "MISS")
            print(f"{r.name:<7} {r.what:<52} {ours:>9} {peer:>9} {r.ratio or '':>12} {r.target:>12}  {result}"
                  + (f"  ({r.note})" if r.note else ""))
        passed = sum(1 for r in self.rows if r.ok)
        judged = sum(1 for r in self.rows if r.ok is not None)
        print(f"\n{passed} of {judged} targets met; {self.jobs} cores available, VORLENT_JOBS={self.jobs} unless "
              "the row says 1 job; times are the best of "
              f"{self.runs} run(s) (OCR: {1 if self.opts.quick else 2}; a run over {SLOW_RUN:g} s: 1)")
        print("ratio: the peer's time over vorlent's (above 1: vorlent is faster); for cat: vorlent's time over "
              "cat's")


def pdf_words(path):
    done = subprocess.run(["pdftotext", path, "-"], capture_output=True, text=True)
    return done.stdout.split() if done.returncode == 0 else []


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    parser.add_argument("--vorlent", default=os.path.join(root, "build", "bin", "vorlent"))
    parser.add_argument("--sets", default=",".join(ALL_SETS), help="comma-separated sets (default: all)")
    parser.add_argument("--quick", action="store_true", help="short smoke run: small sets, one run each")
    parser.add_argument("--runs", type=int, default=3, help="runs per command, the best counts (default 3)")
    parser.add_argument("--work", help="corpus directory (kept; default: a temporary one)")
    opts = parser.parse_args()
    sets = [s.strip() for s in opts.sets.split(",") if s.strip()]
    unknown = [s for s in sets if s not in ALL_SETS]
    if unknown:
        parser.error(f"unknown set(s) {', '.join(unknown)}; the sets are {', '.join(ALL_SETS)}")
    if not os.access(opts.vorlent, os.X_OK):
        sys.exit(f"vorlent not found at {opts.vorlent} (build it first)")
    if not os.access("/usr/bin/time", os.X_OK):
        sys.exit("GNU time (/usr/bin/time) is needed to read peak memory")

    work = opts.work or tempfile.mkdtemp(prefix="speed-bench-")
    out = tempfile.mkdtemp(prefix="speed-bench-out-")
    # The engine's data and settings stay in the run's own directories.
    os.environ["LUMETRA_ROOT"] = os.path.join(out, "root")
    os.environ["HOME"] = os.path.join(out, "home")
    os.environ.pop("VORLENT_JOBS", None)
    try:
        bench = Bench(opts, work, out)
        print(f"vorlent {opts.vorlent}; corpus in {work}; {bench.jobs} cores available; sets {', '.join(sets)}")
        for name in sets:
            print(f"  {name} ...", flush=True)
            try:
                getattr(bench, f"set_{name}")()
            except (Failed, subprocess.CalledProcessError, OSError) as error:
                bench.rows.append(Row(name, "failed", ok=False, note=str(error)))
        bench.memory_limit_row()
        bench.print_table()
    finally:
        shutil.rmtree(out, ignore_errors=True)
        if not opts.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
