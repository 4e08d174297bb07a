#!/usr/bin/env bash
# The Debian package as a user gets it. Builds the package from the build
# tree (or takes the one given), checks its contents and lintian's verdict,
# unpacks it into a temporary root and uses what is there: the engine
# converts the samples (with OCR when Tesseract's English data is installed),
# the engine and the desktop program leave their program directory
# untouched, cryvelt-tool and a small C program built against the unpacked
# header, pkg-config file and CMake package encrypt the result, qpdf opens it
# with the password, and each manual page renders without warnings.
#
# Usage: check_package.sh BUILD_DIR SOURCE_DIR [PACKAGE.deb]
# Exit 0 when all holds, 1 on a failure, 77 when a needed tool is missing.
set -euo pipefail
build="$(cd "$1" && pwd)"
source_dir="$(cd "$2" && pwd)"
deb="${3:-}"

for tool in dpkg-deb lintian qpdf pdfinfo pdftotext groff mandoc man pkg-config cc cmake; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed" >&2
    exit 77
  fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

# --- The package -------------------------------------------------------------
if [ -z "$deb" ]; then
  if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    echo "FAIL: cpack could not build the package" >&2
    exit 1
  fi
  deb="$(find "$work/package" -maxdepth 1 -name '*.deb' | head -n 1)"
fi
[ -f "$deb" ] || { echo "FAIL: no package at '$deb'" >&2; exit 1; }
echo "package: $(basename "$deb")"

# Contents: the program directory holds exactly what the programs need, bin/
# only the three links, and nothing of the tests, benchmarks or fuzzers.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/contents"
program_dir_files="$(grep '^/usr/libexec/lumetra/.' "$work/contents" | sed 's|^/usr/libexec/lumetra/||' | sort | tr '\n' ' ')"
expected="OCREng Lumetra _convert config.ini cryvelt-tool help.htm kernel libImgDll.so libMyDll.so libcorrect.so libkerneltiff.so libmetafile.so pdfconvert vorlent "
expected_sorted="$(tr ' ' '\n' <<<"$expected" | sed '/^$/d' | sort | tr '\n' ' ')"
[ "$program_dir_files" = "$expected_sorted" ] && pass "program directory contents" ||
  fail "program directory holds '$program_dir_files', expected '$expected_sorted'"
bin_files="$(grep '^/usr/bin/.' "$work/contents" | sort | tr '\n' ' ')"
bin_expected="$(printf '%s\n' /usr/bin/Lumetra /usr/bin/cryvelt-tool /usr/bin/lumetra-cluster /usr/bin/vorlent | sort | tr '\n' ' ')"
[ "$bin_files" = "$bin_expected" ] &&
  pass "bin/ holds the three programs and the cluster tool" ||
  fail "bin/ holds '$bin_files'"
if grep -Ei '(test|bench|fuzz|replay|recording_engine|writer_memory|driver)[^/]*$' "$work/contents" |
   grep -v '^/usr/share/' >"$work/unwanted"; then
  fail "test or benchmark programs in the package: $(tr '\n' ' ' <"$work/unwanted")"
else
  pass "no test, benchmark or fuzz program"
fi
for wanted in /usr/include/cryvelt.h /usr/share/applications/lumetra.desktop \
              /usr/share/metainfo/org.example.lumetra.metainfo.xml /usr/share/icons/hicolor/48x48/apps/lumetra.png \
              /usr/share/icons/hicolor/scalable/apps/lumetra.svg /usr/share/doc/lumetra/copyright \
              /usr/share/doc/lumetra/changelog.gz /usr/share/man/man1/vorlent.1.gz \
              /usr/share/man/man1/cryvelt-tool.1.gz /usr/share/man/man1/Lumetra.1.gz \
              /usr/share/man/man1/lumetra-cluster.1.gz /usr/bin/lumetra-cluster; do
  grep -qxF "$wanted" "$work/contents" || fail "the package lacks $wanted"
done

# Dependencies: from the linked libraries, plus the programs and data run.
depends="$(dpkg-deb -f "$deb" Depends)"
for wanted in 'libc6 (' 'libtiff6' 'libcairo2' 'libqt6widgets6' 'libtesseract5' 'libmagick++-6' 'ghostscript' 'tesseract-ocr-eng'; do
  [[ "$depends" == *"$wanted"* ]] || fail "Depends lacks $wanted: $depends"
done
pass "Depends: $depends"

# lintian: no error (warnings and notes are shown).
if lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1; then
  pass "lintian shows no error"
else
  fail "lintian:"
fi
cat "$work/lintian.log"

# --- The unpacked tree ---------------------------------------------------------
root="$work/root"
dpkg-deb -x "$deb" "$root"
libexec="$root/usr/libexec/lumetra"
libdir="$(dirname "$(dirname "$(find "$root/usr/lib" -name cryvelt.pc)")")"
for program in vorlent Lumetra cryvelt-tool; do
  link="$(readlink "$root/usr/bin/$program")"
  [ "$link" = "../libexec/lumetra/$program" ] || fail "usr/bin/$program links to '$link'"
done
# Every program and library finds its libraries; Lumetra finds
# libcryvelt.so.1 of its own tree, here the unpacked one.
while IFS= read -r elf; do
  if ldd "$elf" 2>&1 | grep -q 'not found'; then
    fail "$elf: $(ldd "$elf" | grep 'not found' | tr '\n' ' ')"
  fi
done < <(find "$libexec" "$libdir" -type f \( -perm -u+x -o -name '*.so*' \))
soname="$(objdump -p "$libdir/libcryvelt.so.1" | awk '$1 == "SONAME" {print $2}')"
[ "$soname" = "libcryvelt.so.1" ] && pass "SONAME $soname" || fail "SONAME is '$soname'"

# A user of our own, with nothing configured yet.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data"
export LUMETRA_ROOT="$work/home/root" XDG_RUNTIME_DIR="$work/home/runtime" TMPDIR="$work/tmp"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"

snapshot() {
  (cd "$libexec" && find . -printf '%p %y %s %m %T@\n' | sort && find . -type f -exec md5sum {} + | sort)
}
snapshot >"$work/before"

# The engine through its link in bin/, from another directory: it finds its
# companions (converters, OCR program, JBIG2 compressor) in its real place.
mkdir -p "$work/out" "$work/elsewhere"
# A page of known text joins the samples for the OCR layer, and a Windows
# metafile (placeable, one inch square, nothing drawn) the metafile player
# module of the program directory.
printf '\xd7\xcd\xc6\x9a\0\0\0\0\0\0\xa0\x05\xa0\x05\xa0\x05\0\0\0\0\0\0' >"$work/figure.wmf"
printf '\x01\0\x09\0\0\x03\x0c\0\0\0\0\0\x03\0\0\0\0\0\x03\0\0\0\0\0' >>"$work/figure.wmf"
samples=("$source_dir"/samples/* "$source_dir/tests/text/data/latin.tif" "$work/figure.wmf")
ocr_args=()
if find /usr/share/tesseract-ocr -name eng.traineddata 2>/dev/null | grep -q .; then
  ocr_args=(-x 1)
fi
if (cd "$work/elsewhere" && "$root/usr/bin/vorlent" "${ocr_args[@]}" -r -1 -t "Samples" -o "$work/out/samples.pdf" \
      "${samples[@]}") >"$work/vorlent.log" 2>&1; then
  pages="$(pdfinfo "$work/out/samples.pdf" | awk '/^Pages:/ {print $2}')"
  if [ "${pages:-0}" -ge "${#samples[@]}" ] && qpdf --check "$work/out/samples.pdf" >/dev/null; then
    pass "vorlent converted ${#samples[@]} samples into $pages pages"
    grep -qxF "[OK] $work/figure.wmf" "$work/vorlent.log" && pass "the metafile was drawn by the player module" ||
      fail "the metafile was not drawn: $(cat "$work/vorlent.log")"
  else
    fail "samples.pdf has ${pages:-no} pages or does not check"
  fi
  if [ ${#ocr_args[@]} -gt 0 ]; then
    if pdftotext "$work/out/samples.pdf" - | grep -q 'Searchable documents keep every word'; then
      pass "OCR text layer through the OCR program of the program directory"
    else
      fail "the OCR text is missing from samples.pdf"
    fi
  fi
else
  fail "vorlent failed: $(cat "$work/vorlent.log")"
fi
if "$root/usr/bin/vorlent" -n 2 -r -1 -o "$work/out/jbig2.pdf" "$source_dir/samples/letter-g4.tif" >"$work/jbig2.log" 2>&1 &&
   qpdf --show-npages "$work/out/jbig2.pdf" >/dev/null && grep -aq '/JBIG2Decode' "$work/out/jbig2.pdf"; then
  pass "JBIG2 through the compressor of the program directory"
else
  fail "JBIG2 conversion: $(cat "$work/jbig2.log")"
fi
# The compressor starts without libtiff; a page its own reader leaves alone
# (tiled, LZW) goes through the TIFF module beside it.
if ldd "$libexec/kernel" | grep -q libtiff; then
  fail "kernel links libtiff: $(ldd "$libexec/kernel" | tr '\n' ' ')"
fi
if command -v tiffcp >/dev/null; then
  tiffcp -c lzw -t "$source_dir/samples/letter-g4.tif" "$work/elsewhere/tiled.tif"
  if (cd "$work/elsewhere" && "$libexec/kernel" -o "$work/out/tiled.pdf" tiled.tif) >"$work/tiled.log" 2>&1 &&
     qpdf --show-npages "$work/out/tiled.pdf" >/dev/null; then
    pass "a tiled page through the compressor's TIFF module"
  else
    fail "tiled page: $(cat "$work/tiled.log")"
  fi
else
  echo "note: tiffcp is not installed, the TIFF module is not tried"
fi

# The desktop program through its link starts (offscreen, with no scanner
# backend to load) and runs until it is stopped: it found its library and
# companions. It writes nothing into the program directory either.
mkdir -p "$work/sane"
: >"$work/sane/dll.conf"
set +e
(cd "$work/elsewhere" && QT_QPA_PLATFORM=offscreen SANE_CONFIG_DIR="$work/sane" \
   timeout -s TERM 5 "$root/usr/bin/Lumetra" "$source_dir/samples/photo.jpg") >"$work/lumetra.log" 2>&1
status=$?
set -e
[ "$status" -eq 124 ] && pass "Lumetra starts from the package" ||
  fail "Lumetra ended with $status before it was stopped: $(cat "$work/lumetra.log")"

snapshot >"$work/after"
if cmp -s "$work/before" "$work/after"; then
  pass "the engine's runs left its program directory as it was"
else
  fail "the program directory changed: $(diff "$work/before" "$work/after" | tr '\n' ' ')"
fi

# --- Encryption: the tool, then the library from C and from CMake -------------
printf 'user-pw\n' >"$work/user.pw"
printf 'owner-pw\n' >"$work/owner.pw"
check_encrypted() {  # file what
  if qpdf --requires-password "$1" >/dev/null 2>&1 &&
     qpdf --password-file="$work/user.pw" --decrypt "$1" "$work/out/plain.pdf" >/dev/null &&
     qpdf --password-file="$work/owner.pw" --check "$1" >/dev/null; then
    pass "$2: qpdf opens the result with the passwords"
  else
    fail "$2: qpdf does not open $1 with the passwords"
  fi
}
if CRYVELT_USER_PASSWORD=user-pw CRYVELT_OWNER_PASSWORD=owner-pw \
     "$root/usr/bin/cryvelt-tool" encrypt --bits 128 --allow print "$work/out/samples.pdf" "$work/out/tool.pdf" >/dev/null; then
  check_encrypted "$work/out/tool.pdf" "cryvelt-tool (environment)"
else
  fail "cryvelt-tool encrypt failed"
fi
if printf 'user-pw\nowner-pw\n' | "$root/usr/bin/cryvelt-tool" encrypt --passwords-from-stdin --bits 40 \
     "$work/out/samples.pdf" "$work/out/stdin.pdf" >/dev/null; then
  check_encrypted "$work/out/stdin.pdf" "cryvelt-tool (standard input)"
else
  fail "cryvelt-tool encrypt --passwords-from-stdin failed"
fi

mkdir -p "$work/c"
cat >"$work/c/encrypt.c" <<'EOF'
/* Encrypts argv[1] into argv[2]; the passwords come from the environment. */
#include <cryvelt.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  const char* user = getenv("USER_PW");
  const char* owner = getenv("OWNER_PW");
  if (argc != 3 || !user || !owner) return 2;
  if (!zorvCryvelt(argv[1], argv[2], 128, CRYVELT_PERMIT_PRINT | CRYVELT_PERMIT_COPY, owner, user)) return 1;
  return zorvIsPDFEncrypted(argv[2]) && zorvTestEncryptedPDF(argv[2], "", user) ? 0 : 1;
}
EOF
if flags="$(PKG_CONFIG_LIBDIR="$libdir/pkgconfig" pkg-config --cflags --libs cryvelt)" &&
   cc -Wall -Werror -o "$work/c/encrypt" "$work/c/encrypt.c" $flags; then
  if USER_PW=user-pw OWNER_PW=owner-pw LD_LIBRARY_PATH="$libdir" \
       "$work/c/encrypt" "$work/out/samples.pdf" "$work/out/c.pdf"; then
    check_encrypted "$work/out/c.pdf" "C program through pkg-config ($flags)"
  else
    fail "the C program could not encrypt"
  fi
else
  fail "the C program does not build against the unpacked header and pkg-config file"
fi

cat >"$work/c/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.16)
project(encrypt_with_cryvelt C)
find_package(cryvelt 1 REQUIRED)
add_executable(encrypt encrypt.c)
target_link_libraries(encrypt PRIVATE cryvelt::cryvelt)
EOF
if cmake -S "$work/c" -B "$work/c/build" -DCMAKE_PREFIX_PATH="$root/usr" >"$work/cmake.log" 2>&1 &&
   cmake --build "$work/c/build" >>"$work/cmake.log" 2>&1 &&
   USER_PW=user-pw OWNER_PW=owner-pw LD_LIBRARY_PATH="$libdir" \
     "$work/c/build/encrypt" "$work/out/samples.pdf" "$work/out/cmake.pdf"; then
  check_encrypted "$work/out/cmake.pdf" "C program through the CMake package"
else
  fail "the CMake package: $(cat "$work/cmake.log")"
fi

# --- Manual pages and desktop data -------------------------------------------
for page in vorlent cryvelt-tool Lumetra; do
  file="$root/usr/share/man/man1/$page.1.gz"
  warnings="$( { zcat "$file" | groff -ww -man -z; mandoc -T lint -W warning "$file"; \
                 MANWIDTH=80 man --warnings -l "$file" >/dev/null; } 2>&1 || echo "exit status $?")"
  rendered="$(MANWIDTH=80 man -l "$file" 2>/dev/null | wc -l)"
  if [ -z "$warnings" ] && [ "$rendered" -gt 20 ]; then
    pass "man page $page ($rendered lines)"
  else
    fail "man page $page: $warnings"
  fi
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/lumetra.desktop" && pass "desktop entry" ||
    fail "desktop-file-validate"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$root/usr/share/metainfo/org.example.lumetra.metainfo.xml" >"$work/appstream.log" 2>&1 &&
    pass "AppStream metainfo" || fail "appstreamcli: $(cat "$work/appstream.log")"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all package checks passed"
