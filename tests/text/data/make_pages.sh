#!/usr/bin/env bash
# Renders the text pages the OCR tests convert: a few lines of known text at
# 300 dpi as bilevel Group 4 TIFF files. The output is committed; run this
# again only to change the pages. The texts are in the .utf8 files (".txt"
# would be the name of the OCR word file beside an image). Needs ImageMagick,
# fonts-dejavu-core and fonts-droid-fallback.
set -euo pipefail
cd "$(dirname "$0")"

render() {  # output font pointsize spacing text
  convert -density 300 -units PixelsPerInch -background white -fill black \
    -font "$2" -pointsize "$3" -interline-spacing "$4" label:"$5" \
    -bordercolor white -border 100x120 -threshold 50% -type bilevel \
    -compress Group4 "$1"
}

render latin.tif DejaVu-Sans 14 20 "$(cat latin.utf8)"
render hans.tif /usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf 16 24 "$(cat hans.utf8)"
render hant.tif /usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf 16 24 "$(cat hant.utf8)"
