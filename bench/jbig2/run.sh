#!/usr/bin/env bash
# JBIG2 against Group 4 on a corpus of text-like A4 pages at 300 dpi: the
# total size of the JBIG2 image streams as a percentage of the total Group 4
# image data (target: at most 80%), and pages per second of kernel next to
# Group 4 encoding of the same pages (tiffcp -c g4).
#
#   bench/jbig2/run.sh [path/to/kernel] [pages]
#
# The corpus is drawn with ImageMagick (text, headings, rules, a table and a
# few shapes; noise-free), so the run needs no files from outside.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="${1:-$here/../../build/bin/kernel}"
pages="${2:-20}"
if [[ ! -x "$program" ]]; then
  echo "kernel not found at $program (build the target kernel first)" >&2
  exit 2
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Drawing commands of page n, NUL-separated, for convert.
page_args() {
  python3 - "$1" <<'PY'
import random, sys
n = int(sys.argv[1])
rng = random.Random(n)
words = ("the of and to in is that for it as was with be by on not this are or from at which but have "
         "an they were there been one all their has would when if so no more what up out about into than "
         "them can only other new some could time these two may then do first any now such like over "
         "even most made after also did many before must through back years where much way well down "
         "should because each just those people how too little state good very make world still own see "
         "work long get here between both life being under never day same another know while last might "
         "great old year off come since against go came right invoice total amount account payment date "
         "number customer order delivery reference section chapter figure table page").split()
font, bold = rng.choice([("Times-Roman", "Times-Bold"), ("Helvetica", "Helvetica-Bold"),
                         ("NimbusMonoPS-Regular", "NimbusMonoPS-Bold"),
                         ("NewCenturySchlbk-Roman", "NewCenturySchlbk-Bold"),
                         ("Palatino-Roman", "Palatino-Bold")])
size = rng.choice([10, 11, 12])
line_px = int(size * 300 / 72 * 1.35)
args = ["-density", "300", "-fill", "black", "-stroke", "none", "-font", bold,
        "-pointsize", "18", "-annotate", "+250+330", "Report %d: %s" % (n, " ".join(rng.choice(words) for _ in range(4)).title()),
        "-font", font, "-pointsize", str(size)]
y = 480
table_at = rng.randint(1200, 2400) if n % 3 == 0 else -1
while y < 3250:
    if table_at > 0 and y >= table_at:
        rows, cols, cw, rh = 8, 4, 480, 70
        args += ["-stroke", "black", "-strokewidth", "3", "-fill", "none",
                 "-draw", "rectangle 250,%d %d,%d" % (y, 250 + cols * cw, y + rows * rh)]
        for r in range(1, rows):
            args += ["-draw", "line 250,%d %d,%d" % (y + r * rh, 250 + cols * cw, y + r * rh)]
        for c in range(1, cols):
            args += ["-draw", "line %d,%d %d,%d" % (250 + c * cw, y, 250 + c * cw, y + rows * rh)]
        args += ["-stroke", "none", "-fill", "black"]
        for r in range(rows):
            for c in range(cols):
                cell = rng.choice(words) if c == 0 else "%d.%02d" % (rng.randint(1, 9999), rng.randint(0, 99))
                args += ["-annotate", "+%d+%d" % (270 + c * cw, y + r * rh + 50), cell]
        y += rows * rh + 120
        table_at = -1
        continue
    if rng.random() < 0.08:
        y += line_px
        args += ["-pointsize", "14", "-annotate", "+250+%d" % y,
                 "%d. %s" % (rng.randint(1, 9), " ".join(rng.choice(words) for _ in range(3)).title()),
                 "-pointsize", str(size)]
        y += int(line_px * 1.6)
        continue
    line = " ".join(rng.choice(words) for _ in range(rng.randint(11, 14)))
    args += ["-annotate", "+250+%d" % y, line]
    y += line_px
    if rng.random() < 0.15:
        y += line_px
if n % 4 == 1:
    args += ["-stroke", "black", "-strokewidth", "4", "-fill", "none",
             "-draw", "circle 2000,3300 2000,3390", "-draw", "rectangle 250,3280 900,3400"]
args += ["-stroke", "black", "-strokewidth", "2", "-draw", "line 250,3440 2230,3440"]
sys.stdout.write("\0".join(args))
PY
}

echo "drawing $pages A4 pages at 300 dpi ..."
for ((n = 1; n <= pages; n++)); do
  page_args "$n" > "$work/args"
  xargs -0 -a "$work/args" sh -c 'exec convert -size 2480x3508 xc:white "$@" -threshold 50% -depth 1 \
    -units PixelsPerInch -density 300 -compress group4 "$0"' "$work/page$n.tif"
done

now() { date +%s.%N; }

# Group 4 encoding of the same pages, for comparison of speed.
start=$(now)
for ((n = 1; n <= pages; n++)); do
  tiffcp -s -c g4 "$work/page$n.tif" "$work/g4_$n.tif"
done
g4_time=$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')

start=$(now)
for ((n = 1; n <= pages; n++)); do
  "$program" -o "$work/page${n}tmp.pdf" "$work/page$n.tif"
done
jbig2_time=$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')

# Image data only: the Group 4 strips of each TIFF, the JBIG2 stream of each PDF.
python3 - "$work" "$pages" "$g4_time" "$jbig2_time" <<'PY'
import re, struct, sys
work, pages, g4_time, jbig2_time = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])

def g4_bytes(path):
    d = open(path, "rb").read()
    e = "<" if d[:2] == b"II" else ">"
    off = struct.unpack(e + "I", d[4:8])[0]
    count = struct.unpack(e + "H", d[off:off + 2])[0]
    for i in range(count):
        tag, typ, n, val = struct.unpack(e + "HHII", d[off + 2 + 12 * i: off + 14 + 12 * i])
        if tag == 279:
            size = 2 if typ == 3 else 4
            if n * size <= 4:
                raw = d[off + 10 + 12 * i: off + 10 + 12 * i + n * size]
            else:
                raw = d[val: val + n * size]
            return sum(struct.unpack(e + ("H" if size == 2 else "I") * n, raw))
    raise SystemExit("no strip byte counts in " + path)

def jbig2_bytes(path):
    d = open(path, "rb").read()
    i = d.index(b"/JBIG2Decode")
    return int(re.search(rb"/Length (\d+)", d[i:]).group(1))

g4 = sum(g4_bytes("%s/g4_%d.tif" % (work, n)) for n in range(1, pages + 1))
jb = sum(jbig2_bytes("%s/page%dtmp.pdf" % (work, n)) for n in range(1, pages + 1))
ratio = jb * 100.0 / g4
print("pages:             %d (A4, 300 dpi, bilevel)" % pages)
print("Group 4 data:      %d bytes (%.0f per page)" % (g4, g4 / pages))
print("JBIG2 data:        %d bytes (%.0f per page)" % (jb, jb / pages))
print("JBIG2 / Group 4:   %.1f%% (target at most 80%%: %s)" % (ratio, "met" if ratio <= 80 else "NOT met"))
print("kernel:            %.1f pages/s (%.1f ms per page, whole program run)" % (pages / jbig2_time, jbig2_time * 1000 / pages))
print("tiffcp -c g4:      %.1f pages/s (%.1f ms per page, whole program run)" % (pages / g4_time, g4_time * 1000 / pages))
sys.exit(0 if ratio <= 80 else 1)
PY
