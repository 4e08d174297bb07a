#!/usr/bin/env bash
# Starts the real Lumetra under Xvfb with three sample files on its command
# line, waits for its window and saves PNG screenshots of the main window, of
# the main window showing the selected TIFF at 50%, of every settings page and
# of the scanner options of SANE's test device (a SANE configuration of its
# own); checks that the windows appeared and that no picture is blank.
# Usage: tests/desktop/screenshots.sh [build directory] [output directory | --temporary]
#   The output directory defaults to <build directory>/screenshots; with
#   --temporary the pictures go to a temporary directory that is removed at
#   the end (the check alone, as the test suite runs it).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
out="${2:-$build/screenshots}"

if [ -z "${LUMETRA_SCREENSHOTS_INSIDE:-}" ]; then
  for tool in xvfb-run xdotool import identify; do
    command -v "$tool" >/dev/null || { echo "screenshots: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
  done
  # Everything the program writes goes into a fresh home.
  scratch="$(mktemp -d)"
  trap 'rm -rf "$scratch"' EXIT
  if [ "$out" = "--temporary" ]; then out="$scratch/screenshots"; fi
  mkdir -p "$scratch/home" "$scratch/root" "$scratch/runtime" "$scratch/sane" "$out"
  chmod 700 "$scratch/runtime"
  # SANE reaches only its test device.
  echo test >"$scratch/sane/dll.conf"
  printf 'number_of_devices 1\nresolution 150\ntest-picture "Grid"\n' >"$scratch/sane/test.conf"
  export SANE_CONFIG_DIR="$scratch/sane"
  LUMETRA_SCREENSHOTS_INSIDE=1 HOME="$scratch/home" LUMETRA_ROOT="$scratch/root" \
    XDG_CONFIG_HOME="$scratch/home/.config" XDG_DATA_HOME="$scratch/home/.local/share" \
    XDG_CACHE_HOME="$scratch/home/.cache" XDG_RUNTIME_DIR="$scratch/runtime" QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$build" "$out"
  exit $?
fi

fail() { echo "screenshots: $*" >&2; exit 1; }

# Waits up to 20 seconds for a visible window whose title matches; prints its id.
wait_window() {
  local id=""
  for _ in $(seq 1 100); do
    id="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true)"
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.2
  done
  return 1
}

# Saves window $1 as $2 and checks that the picture is not one flat colour.
# Waits up to 10 s until no visible window's name matches $1.
wait_gone() {
  for _ in $(seq 1 50); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
    sleep 0.2
  done
}

shoot() {
  sleep 0.5  # let the window finish painting
  import -window "$1" "$2"
  local colours
  colours="$(identify -format '%k' "$2")"
  [ "$colours" -gt 8 ] || fail "$2 looks blank ($colours colours)"
  echo "saved $2 ($colours colours)"
}

"$build/bin/Lumetra" "$root/samples/letter-g4.tif" "$root/samples/photo.jpg" "$root/samples/chart.png" &
app=$!
trap 'kill "$app" 2>/dev/null || true' EXIT

main="$(wait_window '^Lumetra \(Folioweave\)')" || fail "the main window did not appear"
xdotool windowfocus --sync "$main" 2>/dev/null || true
shoot "$main" "$out/main-window.png"

# The TIFF row selected (the arrow keys move the selection and show the
# row), then Image menu, "Zoom &50%".
xdotool key --window "$main" Down
sleep 0.3
xdotool key --window "$main" alt+i
sleep 0.3
xdotool key 5
shoot "$main" "$out/main-window-tiff-50.png"

# File menu, "Lumetra &Setting ...": the second entry with the mnemonic S.
xdotool key --window "$main" alt+f
sleep 0.3
xdotool key s s Return
sheet="$(wait_window '^Folioweave')" || fail "the settings sheet did not appear"
pages=(save-mode base-setting pdf-info bookmarks encrypt-options ocr)
count=5
case "$(xdotool getwindowname "$sheet")" in *"OCR Version"*) count=6 ;; esac
previous=""
for ((index = 0; index < count; index++)); do
  picture="$out/settings-$((index + 1))-${pages[index]}.png"
  shoot "$sheet" "$picture"
  [ -z "$previous" ] || ! cmp -s "$previous" "$picture" || fail "$picture shows the same page as $previous"
  previous="$picture"
  xdotool key --window "$sheet" ctrl+Tab
done
# Cancel (nothing is written); the window is gone before the key's release.
xdotool key --window "$sheet" Escape 2>/dev/null || true
wait_gone '^Folioweave'

# File menu, "Set Scanner &Options ...".
sleep 0.3
xdotool windowfocus --sync "$main" 2>/dev/null || true
xdotool key --window "$main" alt+f
sleep 0.3
xdotool key o
options="$(wait_window '^Scanner Options')" || fail "the scanner options did not appear"
shoot "$options" "$out/scanner-options.png"
# Return presses the default button, Close.
xdotool windowfocus --sync "$options" 2>/dev/null || true
xdotool key --window "$options" Return 2>/dev/null || true
wait_gone '^Scanner Options'

# File menu, "E&xit".
sleep 0.3
xdotool windowfocus --sync "$main" 2>/dev/null || true
xdotool key --window "$main" alt+f
sleep 0.3
xdotool key x 2>/dev/null || true
for _ in $(seq 1 50); do
  kill -0 "$app" 2>/dev/null || break
  sleep 0.2
done
kill -0 "$app" 2>/dev/null && fail "the program did not end after File, Exit"
wait "$app" || fail "the program ended with an error"
trap - EXIT
echo "screenshots: $((count + 3)) pictures in $out"
