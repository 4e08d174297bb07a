#!/usr/bin/env python3
"""Images-to-PDF throughput: vorlent against the converters a user would pick
instead (img2pdf, and libtiff's tiff2pdf for TIFF input), on the same inputs
in the same run.

    bench/images/run.py [--vorlent build/bin/vorlent] [--pages 100] [--work DIR]

Generates a corpus with ImageMagick (A4 300 dpi Group 4 pages, a 100-page
fax, A4 JPEG photos, A4 PNGs, grey LZW TIFFs; ten distinct images per set,
repeated up to the page count), converts every set with each program and
prints pages per second, peak memory, output size and the ratios to the
peers. Then it checks that vorlent's peak memory is the same for 10 and
1,000 pages and prints the targets next to the measurements.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

DISTINCT = 10
A4 = "2480x3508"


def sh(args, **kw):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def convert_tool():
    # The real ImageMagick program, not a wrapper that may come first on PATH.
    for name in ("convert-im6.q16", "convert-im6", "convert"):
        path = shutil.which(name)
        if path:
            return path
    sys.exit("ImageMagick's convert is needed to generate the corpus")


def make_corpus(work, convert):
    sets = {}
    def distinct(kind, ext, make):
        files = []
        for i in range(DISTINCT):
            path = os.path.join(work, f"{kind}-{i}.{ext}")
            if not os.path.exists(path):
                make(i, path)
            files.append(path)
        sets[kind] = files

    # Scanned text pages: sparse black blocks on white, bilevel, Group 4.
    distinct("g4", "tif", lambda i, p: sh([convert, "-seed", str(i), "-size", "310x438", "xc:white",
                                           "+noise", "Random", "-colorspace", "gray", "-threshold", "92%",
                                           "-scale", A4 + "!", "-monochrome", "-density", "300",
                                           "-compress", "Group4", p]))
    # Photos: smooth colour fields, JPEG quality 85.
    distinct("jpeg", "jpg", lambda i, p: sh([convert, "-seed", str(i), "-size", "310x438", "plasma:fractal",
                                             "-resize", A4 + "!", "-density", "300", "-quality", "85", p]))
    # Colour PNGs (8-bit RGB, not interlaced).
    distinct("png", "png", lambda i, p: sh([convert, "-seed", str(i), "-size", "310x438", "plasma:fractal",
                                            "-resize", A4 + "!", "-depth", "8", "-density", "300", "-define",
                                            "png:color-type=2", p]))
    # Grey scans, LZW.
    distinct("lzw", "tif", lambda i, p: sh([convert, "-seed", str(i), "-size", "310x438", "plasma:fractal",
                                            "-resize", A4 + "!", "-colorspace", "gray", "-depth", "8",
                                            "-density", "300", "-compress", "LZW", p]))
    # One 100-page fax (1728 x 2200 at 204 x 196 dpi, Group 4): ten pages,
    # each repeated ten times by tiffcp.
    fax = os.path.join(work, "fax-100.tif")
    if not os.path.exists(fax):
        pages = []
        for i, g4 in enumerate(sets["g4"]):
            page = os.path.join(work, f"fax-page-{i}.tif")
            sh([convert, g4, "-resize", "1728x2200!", "-monochrome", "-units", "PixelsPerInch",
                "-density", "204x196", "-compress", "Group4", page])
            pages.append(page)
        sh(["tiffcp", "-c", "g4"] + pages * 10 + [fax])
    sets["fax"] = [fax]
    return sets


def measure(args):
    """Runs one program; returns (seconds, peak RSS KiB, exit status). GNU
    time reports the peak: a child forked from this script would count the
    script's own memory too."""
    with tempfile.NamedTemporaryFile("r", suffix=".rss") as rss_file:
        start = time.perf_counter()
        code = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", rss_file.name] + args,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
        seconds = time.perf_counter() - start
        text = rss_file.read().strip().splitlines()
        rss = int(text[-1]) if text and text[-1].isdigit() else 0
    return seconds, rss, code


def measure_many(commands):
    """Runs several programs one after the other: total time, highest peak."""
    total, peak = 0.0, 0
    for args in commands:
        seconds, rss, code = measure(args)
        if code != 0:
            return None
        total += seconds
        peak = max(peak, rss)
    return total, peak


def size_of(paths):
    return sum(os.path.getsize(p) for p in paths if os.path.exists(p))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    parser.add_argument("--vorlent", default=os.path.join(root, "build", "bin", "vorlent"))
    parser.add_argument("--pages", type=int, default=100, help="pages per set (default 100)")
    parser.add_argument("--work", help="corpus directory (kept; default: a temporary one)")
    opts = parser.parse_args()
    if not os.access(opts.vorlent, os.X_OK):
        sys.exit(f"vorlent not found at {opts.vorlent} (build it first)")

    work = opts.work or tempfile.mkdtemp(prefix="images-bench-")
    os.makedirs(work, exist_ok=True)
    out = tempfile.mkdtemp(prefix="images-bench-out-")
    os.environ["LUMETRA_ROOT"] = os.path.join(out, "root")
    try:
        print(f"corpus in {work}; {opts.pages} pages per set")
        sets = make_corpus(work, convert_tool())
        img2pdf = shutil.which("img2pdf")
        tiff2pdf = shutil.which("tiff2pdf")
        results = {}
        header = f"{'set':<6} {'program':<9} {'pages/s':>9} {'peak MiB':>9} {'output MiB':>11} {'vorlent x':>10}"
        print(header)
        print("-" * len(header))
        for kind in ("jpeg", "png", "g4", "lzw", "fax"):
            inputs = [sets[kind][i % len(sets[kind])] for i in range(opts.pages if kind != "fax" else 1)]
            pages = 100 if kind == "fax" else len(inputs)
            rows = {}
            pdf = os.path.join(out, f"{kind}-vorlent.pdf")
            seconds, rss, code = measure([opts.vorlent, "-o", pdf] + inputs)
            rows["vorlent"] = (seconds, rss, size_of([pdf])) if code == 0 else None
            if img2pdf:
                pdf = os.path.join(out, f"{kind}-img2pdf.pdf")
                seconds, rss, code = measure([img2pdf, "-o", pdf] + inputs)
                rows["img2pdf"] = (seconds, rss, size_of([pdf])) if code == 0 else None
            if tiff2pdf and kind in ("g4", "lzw", "fax"):
                outs = [os.path.join(out, f"{kind}-tiff2pdf-{i}.pdf") for i in range(len(inputs))]
                r = measure_many([[tiff2pdf, "-o", o, f] for o, f in zip(outs, inputs)])
                rows["tiff2pdf"] = (r[0], r[1], size_of(outs)) if r else None
            if kind == "jpeg":
                copy = os.path.join(out, "jpeg-cat.bin")
                seconds, rss, code = measure(["sh", "-c", 'cat "$@" > ' + copy, "cat"] + inputs)
                rows["cat"] = (seconds, rss, size_of([copy]))
            results[kind] = (pages, rows)
            ours = rows.get("vorlent")
            for name, row in rows.items():
                if row is None:
                    print(f"{kind:<6} {name:<9} {'failed':>9}")
                    continue
                seconds, rss, size = row
                rate = pages / seconds if seconds > 0 else float("inf")
                ratio = ""
                if ours and name != "vorlent":
                    ratio = f"{seconds / ours[0]:.2f}"
                print(f"{kind:<6} {name:<9} {rate:>9.1f} {rss / 1024:>9.1f} {size / 1048576:>11.2f} {ratio:>10}")
        print("(vorlent x: the peer's time divided by vorlent's; above 1 means vorlent is faster)")
        print("note: TIFF inputs are split into page files by the engine first (G4, LZW and fax sets)")

        # Memory must not grow with the number of pages.
        peaks = {}
        for count in (10, 1000):
            inputs = [sets["jpeg"][i % DISTINCT] for i in range(count)]
            pdf = os.path.join(out, f"memory-{count}.pdf")
            _, rss, code = measure([opts.vorlent, "-o", pdf] + inputs)
            peaks[count] = rss if code == 0 else None
        print()
        if peaks[10] and peaks[1000]:
            growth = (peaks[1000] - peaks[10]) / peaks[10] * 100
            print(f"peak memory, JPEG set: 10 pages {peaks[10] / 1024:.1f} MiB, 1000 pages "
                  f"{peaks[1000] / 1024:.1f} MiB, growth {growth:.1f}% "
                  f"({'within' if growth <= 10 else 'NOT within'} 10%)")

        print()
        print("targets:")
        def check(label, ok):
            print(f"  {label}: {'met' if ok else 'NOT met'}")
        jpeg = results["jpeg"][1]
        png = results["png"][1]
        if jpeg.get("vorlent") and jpeg.get("img2pdf"):
            check(f"JPEG at least 3x img2pdf ({jpeg['img2pdf'][0] / jpeg['vorlent'][0]:.1f}x)",
                  jpeg["img2pdf"][0] >= 3 * jpeg["vorlent"][0])
        if jpeg.get("vorlent") and jpeg.get("cat"):
            check(f"JPEG within 2x of cat ({jpeg['vorlent'][0] / jpeg['cat'][0]:.1f}x cat's time)",
                  jpeg["vorlent"][0] <= 2 * jpeg["cat"][0])
        if png.get("vorlent") and png.get("img2pdf"):
            check(f"PNG at least 10x img2pdf ({png['img2pdf'][0] / png['vorlent'][0]:.1f}x)",
                  png["img2pdf"][0] >= 10 * png["vorlent"][0])
        peak = max(r[1]["vorlent"][1] for r in results.values() if r[1].get("vorlent"))
        check(f"peak memory at most 64 MiB on every set ({peak / 1024:.1f} MiB)", peak <= 64 * 1024)
    finally:
        shutil.rmtree(out, ignore_errors=True)
        if not opts.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
