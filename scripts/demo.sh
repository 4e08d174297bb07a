#!/usr/bin/env bash
# Sets the project up, then converts the bundled sample images into one PDF.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
mkdir -p out
build/bin/vorlent -o out/samples.pdf samples/*
echo "Wrote out/samples.pdf"
