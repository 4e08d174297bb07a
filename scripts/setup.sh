#!/usr/bin/env bash
# Installs the Debian packages the project needs and builds it into build/.
# Usage: scripts/setup.sh [extra cmake arguments]
set -euo pipefail
cd "$(dirname "$0")/.."

# Build and run-time dependencies, then the validators and peers the tests use.
packages=(
  build-essential cmake pkg-config clang libclang-rt-14-dev
  zlib1g-dev libtiff-dev libpng-dev libjpeg-dev
  libgtest-dev libbenchmark-dev
  libmagick++-dev imagemagick libleptonica-dev libcairo2-dev
  libtesseract-dev tesseract-ocr-eng tesseract-ocr-chi-sim tesseract-ocr-chi-tra
  ghostscript fonts-urw-base35 gsfonts fonts-dejavu-core
  qpdf poppler-utils poppler-data mupdf-tools jbig2dec libtiff-tools img2pdf python3-pypdf python3-pikepdf nodejs fonts-droid-fallback netpbm
  slurm-wlm munge mandoc
  nettle-dev libicu-dev
  qt6-base-dev qt6-qpa-plugins libsodium-dev libsane-dev sane-utils desktop-file-utils
  xvfb xauth xdotool x11-utils
  dpkg-dev fakeroot lintian mandoc groff man-db appstream
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi

command -v npm >/dev/null && { npm install --prefix tests/look_text/node --no-save --omit=optional --no-audit --no-fund pdfjs-dist@4.10.38 || echo "pdf.js not installed: its reader tests skip" >&2; }

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build build -j"$(nproc)"
