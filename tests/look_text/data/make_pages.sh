#!/usr/bin/env bash
# Renders the scanned page of the reader tests: two lines of simplified
# Chinese at 300 dpi as a bilevel Group 4 TIFF file. The output is committed;
# run this again only to change the page. The text is in prc.utf8. Needs
# ImageMagick and fonts-droid-fallback.
set -euo pipefail
cd "$(dirname "$0")"

convert -density 300 -units PixelsPerInch -background white -fill black \
  -font /usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf -pointsize 16 -interline-spacing 24 \
  label:"$(cat prc.utf8)" -bordercolor white -border 100x120 -threshold 50% -type bilevel \
  -compress Group4 prc.tif
