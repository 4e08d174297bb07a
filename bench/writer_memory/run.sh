#!/usr/bin/env bash
# Peak resident memory of the PDF writer for 100 and 10,000 pages, and
# whether the two are within 10% of each other.
#
#   bench/writer_memory/run.sh [path/to/writer_memory]
set -euo pipefail
program="${1:-$(dirname "$0")/../../build/bench-bin/writer_memory}"
if [[ ! -x "$program" ]]; then
  echo "writer_memory not found at $program (build the target writer_memory first)" >&2
  exit 2
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

peak() {
  "$program" "$1" "$work/out-$1.pdf" $2 | awk '{print $4}'
}

# Pages with content only, then with a bookmark per page as the engine writes
# them. What grows with the page count is the per-page bookkeeping that the
# file needs at close: cross-reference offsets, page numbers, and the outline
# entries with their titles.
for variant in "--no-bookmarks" ""; do
  label=${variant:+"content only"}
  label=${label:-"content and a bookmark per page"}
  small=$(peak 100 "$variant")
  large=$(peak 10000 "$variant")
  size_small=$(stat -c %s "$work/out-100.pdf")
  size_large=$(stat -c %s "$work/out-10000.pdf")
  qpdf --check "$work/out-10000.pdf" >/dev/null 2>&1 && valid=yes || valid=no

  echo "== $label"
  echo "100 pages:    peak RSS ${small} KiB, file ${size_small} bytes"
  echo "10000 pages:  peak RSS ${large} KiB, file ${size_large} bytes (qpdf --check: ${valid})"
  awk -v a="$small" -v b="$large" 'BEGIN {
    growth = (b - a) / a * 100
    printf "growth: %.1f%% (%s), %.0f bytes per additional page\n", growth,
           (growth <= 10 ? "within 10%" : "NOT within 10%"), (b - a) * 1024 / 9900
  }'
done
