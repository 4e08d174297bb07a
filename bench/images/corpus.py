"""The benchmark's inputs, drawn with ImageMagick and libtiff's tools into a
work directory (kept between runs when the caller keeps the directory: a
file that exists is not made again).

Each set is a list of input paths; sets of many pages repeat a few distinct
images, so that the corpus is quick to make and every page still costs what
a real one does.
"""
import os
import random
import shutil
import subprocess
import sys

A4 = "2480x3508"


def sh(args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def convert_tool():
    # The real ImageMagick program, not a wrapper that may come first on PATH.
    for name in ("convert-im6.q16", "convert-im6", "convert"):
        path = shutil.which(name)
        if path:
            return path
    sys.exit("ImageMagick's convert is needed to make the corpus")


def font_file():
    """DejaVu Sans (Debian: fonts-dejavu-core), found through fontconfig."""
    try:
        path = subprocess.run(["fc-match", "-f", "%{file}", "DejaVu Sans"], check=True, capture_output=True,
                              text=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        path = ""
    if not path.endswith(".ttf") or not os.path.exists(path):
        sys.exit("the DejaVu Sans font is needed for the OCR pages (Debian package fonts-dejavu-core)")
    return path


SENTENCES = (
    "The committee met on Tuesday to review the budget for the coming year.",
    "Our records show that the invoice was paid in full on the fifth of March.",
    "Please sign both copies of the agreement and return one of them to this office.",
    "The new warehouse will open in the spring, once the roof has been repaired.",
    "Shipping costs rose sharply after the harbour was closed for two weeks.",
    "We would be grateful if you could confirm the delivery address by letter.",
    "The engineers found a small crack in the main beam of the northern bridge.",
    "All visitors must report to the front desk and wear a badge at all times.",
    "Minutes of the previous meeting were read aloud and approved without changes.",
    "The library will extend its opening hours during the examination period.",
    "Several farmers reported that the late frost had damaged their orchards.",
    "A copy of the insurance certificate is enclosed with this letter for your files.",
    "The survey asked residents how often they use the public transport network.",
    "Interest on the loan is charged monthly at the rate stated in the contract.",
    "Our technicians will visit your premises next week to replace the old meters.",
    "The museum has received a generous donation of paintings from a private collector.",
    "Students are reminded that essays must be handed in before the end of term.",
    "The council has approved plans for a cycle path along the river embankment.",
    "Water samples taken from the reservoir met every standard set by the regulator.",
    "The tenant agrees to keep the garden tidy and to report any damage promptly.",
)


def text_lines(page, count=44, width=68):
    """Lines of real sentences for one OCR page, the same for every run."""
    rng = random.Random(page)
    words = []
    while len(words) < count * 12:
        words.extend(rng.choice(SENTENCES).split())
    lines, line = [], ""
    for word in words:
        if len(line) + 1 + len(word) > width:
            lines.append(line)
            line = word
            if len(lines) == count:
                break
        else:
            line = f"{line} {word}" if line else word
    return lines


class Corpus:
    def __init__(self, work, quick):
        self.work = work
        self.quick = quick
        self.distinct = 2 if quick else 10
        self.convert = convert_tool()
        os.makedirs(work, exist_ok=True)

    def path(self, name):
        return os.path.join(self.work, name)

    def _distinct(self, kind, ext, make):
        files = []
        for i in range(self.distinct):
            path = self.path(f"{kind}-{i}.{ext}")
            if not os.path.exists(path):
                make(i, path + ".part")
                os.replace(path + ".part", path)
            files.append(path)
        return files

    def _convert(self, args, out, ext):
        # ImageMagick picks the format from the extension: the temporary name
        # keeps it.
        fmt = {"tif": "TIFF", "jpg": "JPEG", "png": "PNG"}[ext]
        sh([self.convert] + args + [f"{fmt}:{out}"])

    def repeat(self, files, count):
        return [files[i % len(files)] for i in range(count)]

    # Scanned text pages: sparse black blocks on white, bilevel, Group 4.
    def g4(self):
        return self._distinct("g4", "tif", lambda i, p: self._convert(
            ["-seed", str(i), "-size", "310x438", "xc:white", "+noise", "Random", "-colorspace", "gray",
             "-threshold", "92%", "-scale", A4 + "!", "-monochrome", "-density", "300", "-compress", "Group4"],
            p, "tif"))

    # Photos: smooth colour fields, JPEG quality 85.
    def jpeg(self):
        return self._distinct("jpeg", "jpg", lambda i, p: self._convert(
            ["-seed", str(i), "-size", "310x438", "plasma:fractal", "-resize", A4 + "!", "-density", "300",
             "-quality", "85"], p, "jpg"))

    # Colour PNGs (8-bit RGB, not interlaced).
    def png(self):
        return self._distinct("png", "png", lambda i, p: self._convert(
            ["-seed", str(i), "-size", "310x438", "plasma:fractal", "-resize", A4 + "!", "-depth", "8",
             "-density", "300", "-define", "png:color-type=2"], p, "png"))

    # Grey scans, LZW.
    def lzw(self):
        return self._distinct("lzw", "tif", lambda i, p: self._convert(
            ["-seed", str(i), "-size", "310x438", "plasma:fractal", "-resize", A4 + "!", "-colorspace", "gray",
             "-depth", "8", "-density", "300", "-compress", "LZW"], p, "tif"))

    # A small photo, for runs of thousands of pages.
    def small_jpeg(self):
        path = self.path("small.jpg")
        if not os.path.exists(path):
            self._convert(["-seed", "1", "-size", "160x120", "plasma:fractal", "-quality", "85"], path + ".part",
                          "jpg")
            os.replace(path + ".part", path)
        return path

    def multipage(self, name, pages, compression, make_page):
        """One multi-page TIFF of `pages` pages: the distinct pages repeated by
        tiffcp."""
        path = self.path(name)
        if not os.path.exists(path):
            singles = []
            for i in range(self.distinct):
                single = self.path(f"{name}-page-{i}.tif")
                if not os.path.exists(single):
                    make_page(i, single + ".part")
                    os.replace(single + ".part", single)
                singles.append(single)
            sh(["tiffcp", "-c", compression] + self.repeat(singles, pages) + [path + ".part"])
            os.replace(path + ".part", path)
        return path

    # A fax of `pages` pages (1728 x 2200 at 204 x 196 dpi), Group 3.
    def fax_g3(self, pages):
        g4 = self.g4()
        return self.multipage(f"fax-g3-{pages}.tif", pages, "g3", lambda i, p: self._convert(
            [g4[i % len(g4)], "-resize", "1728x2200!", "-monochrome", "-units", "PixelsPerInch", "-density",
             "204x196", "-compress", "Fax"], p, "tif"))

    # `pages` bilevel A4 pages in one TIFF, Group 4.
    def bilevel(self, pages):
        g4 = self.g4()
        return self.multipage(f"bilevel-{pages}.tif", pages, "g4",
                              lambda i, p: shutil.copyfile(g4[i % len(g4)], p))

    # Text pages for OCR: A4 at 300 dpi, real sentences in DejaVu Sans 12 pt,
    # bilevel Group 4 as a scanner writes them.
    def ocr(self, pages):
        font = font_file()
        files = []
        for i in range(pages):
            path = self.path(f"ocr-{i}.tif")
            if not os.path.exists(path):
                # The text goes on the command line: ImageMagick's policy
                # refuses to read it from a file (@name).
                text = "\n".join(text_lines(i))
                self._convert(["-size", A4, "xc:white", "-units", "PixelsPerInch", "-density", "300", "-font", font,
                               "-pointsize", "12", "-fill", "black", "-annotate", "+230+300", text,
                               "-monochrome", "-compress", "Group4"], path + ".part", "tif")
                os.replace(path + ".part", path)
            files.append(path)
        return files
