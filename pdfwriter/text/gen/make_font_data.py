#!/usr/bin/env python3
"""Generates pdfwriter/text/font_data.cpp: the metrics of the fourteen standard
PDF fonts and the three built-in encodings (winansi, macroman, ebcdic).

The build never runs this script; its output is committed. Run it again only
when the tables must change:

    python3 pdfwriter/text/gen/make_font_data.py > pdfwriter/text/font_data.cpp

Sources (all Debian packages):
  - advance widths and glyph names: the metric-compatible Type 1 fonts of
    fonts-urw-base35 (/usr/share/fonts/type1/urw-base35/*.afm). Their widths
    are those of the standard fonts; their header values (bounding box, cap
    height, ascender, ...) are the URW designs' own and differ, so the font-wide
    values below are the published values of the standard fonts.
  - glyph name -> Unicode: the Adobe Glyph List as shipped by Ghostscript
    (libgs10-common, Resource/Init/gs_agl.ps).
  - code pages: Python's cp1252 and mac_roman codecs, iconv's IBM1047.
"""

import glob
import re
import subprocess
import sys

URW = "/usr/share/fonts/type1/urw-base35"

# name, URW file, italic angle, fixed pitch, bbox, cap height, x height,
# ascender, descender, StemV, StemH, encoding scheme
STANDARD_FONTS = [
    ("Courier", "NimbusMonoPS-Regular", 0, 1, (-23, -250, 715, 805), 562, 426, 629, -157, 51, 51),
    ("Courier-Bold", "NimbusMonoPS-Bold", 0, 1, (-113, -250, 749, 801), 562, 439, 629, -157, 106, 84),
    ("Courier-Oblique", "NimbusMonoPS-Italic", -12, 1, (-27, -250, 849, 805), 562, 426, 629, -157, 51, 51),
    ("Courier-BoldOblique", "NimbusMonoPS-BoldItalic", -12, 1, (-57, -250, 869, 801), 562, 439, 629, -157, 106, 84),
    ("Helvetica", "NimbusSans-Regular", 0, 0, (-166, -225, 1000, 931), 718, 523, 718, -207, 88, 76),
    ("Helvetica-Bold", "NimbusSans-Bold", 0, 0, (-170, -228, 1003, 962), 718, 532, 718, -207, 140, 118),
    ("Helvetica-Oblique", "NimbusSans-Italic", -12, 0, (-170, -225, 1116, 931), 718, 523, 718, -207, 88, 76),
    ("Helvetica-BoldOblique", "NimbusSans-BoldItalic", -12, 0, (-174, -228, 1114, 962), 718, 532, 718, -207, 140, 118),
    ("Times-Roman", "NimbusRoman-Regular", 0, 0, (-168, -218, 1000, 898), 662, 450, 683, -217, 84, 28),
    ("Times-Bold", "NimbusRoman-Bold", 0, 0, (-168, -218, 1000, 935), 676, 461, 683, -217, 139, 44),
    ("Times-Italic", "NimbusRoman-Italic", -15.5, 0, (-169, -217, 1010, 883), 653, 441, 683, -217, 76, 32),
    ("Times-BoldItalic", "NimbusRoman-BoldItalic", -15, 0, (-200, -218, 996, 921), 669, 462, 683, -217, 121, 42),
    # The symbol fonts publish no cap height, x height, ascender or descender.
    ("Symbol", "StandardSymbolsPS", 0, 0, (-180, -293, 1090, 1010), 700, 0, 800, -200, 85, 92),
    ("ZapfDingbats", "D050000L", 0, 0, (-1, -143, 981, 820), 700, 0, 800, -200, 90, 28),
]

# Glyphs the URW fonts carry that the standard fonts' published metrics lack.
NOT_IN_STANDARD_SET = {"Euro"}

# FontDescriptor flag bits.
FIXED_PITCH, SERIF, SYMBOLIC, NONSYMBOLIC, ITALIC, FORCE_BOLD = 1, 2, 4, 32, 64, 0x40000

BULLET_CODES = (0x7F, 0x81, 0x8D, 0x8F, 0x90, 0x9D)

# PDF's MacRomanEncoding leaves the mathematical and Apple-specific codes of
# the Mac OS Roman code page empty.
MACROMAN_EMPTY = (0xAD, 0xB0, 0xB2, 0xB3, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBD,
                  0xC3, 0xC5, 0xC6, 0xD7, 0xF0)


def read_agl():
    path = sorted(glob.glob("/usr/share/ghostscript/*/Resource/Init/gs_agl.ps"))[-1]
    name_to_uv, uv_to_names = {}, {}
    for line in open(path, encoding="latin-1"):
        m = re.match(r"^/([A-Za-z0-9_.]+) 16#([0-9A-F]{4})$", line.strip())
        if m:
            name, uv = m.group(1), int(m.group(2), 16)
            name_to_uv.setdefault(name, uv)
            uv_to_names.setdefault(uv, []).append(name)
    # "mu" names the Greek letter here, as in PDF's own encoding tables.
    name_to_uv["mu"] = 0x03BC
    return name_to_uv, uv_to_names


def read_afm(stem):
    by_code, by_name = {}, {}
    for line in open(f"{URW}/{stem}.afm", encoding="latin-1"):
        if not line.startswith("C "):
            continue
        fields = dict(part.strip().split(" ", 1) for part in line.split(";") if part.strip())
        code, width, name = int(fields["C"]), int(fields["WX"]), fields["N"]
        by_name[name] = width
        if 0 <= code <= 255:
            by_code[code] = (name, width)
    return by_code, by_name


def glyph_for(uv, uv_to_names, known_names):
    names = uv_to_names.get(uv, [])
    for name in names:
        if name in known_names:
            return name
    if not names:
        raise SystemExit(f"no glyph name for U+{uv:04X}")
    return names[0]


def build_encodings(name_to_uv, uv_to_names, latin_names):
    winansi = [None] * 256
    for code in range(32, 256):
        if code in BULLET_CODES:
            continue
        try:
            ch = bytes([code]).decode("cp1252")
        except UnicodeDecodeError:
            continue
        winansi[code] = glyph_for(ord(ch), uv_to_names, latin_names)
    winansi[0xA0] = "space"
    winansi[0xAD] = "hyphen"
    for code in BULLET_CODES:
        winansi[code] = "bullet"

    macroman = [None] * 256
    for code in list(range(32, 127)) + list(range(128, 256)):
        if code in MACROMAN_EMPTY:
            continue
        macroman[code] = glyph_for(ord(bytes([code]).decode("mac_roman")), uv_to_names, latin_names)
    macroman[0xCA] = "space"
    macroman[0xDB] = "currency"

    text = subprocess.run(["iconv", "-f", "IBM1047", "-t", "UTF-32BE"],
                          input=bytes(range(256)), capture_output=True, check=True).stdout
    ebcdic = [None] * 256
    for code in range(0x40, 0xFF):
        uv = int.from_bytes(text[code * 4:code * 4 + 4], "big")
        ebcdic[code] = glyph_for(uv, uv_to_names, latin_names)
    ebcdic[0x41] = "space"
    ebcdic[0x60] = "minus"
    ebcdic[0xB3] = "dotaccent"
    ebcdic[0xCA] = "hyphen"

    assert sum(1 for g in macroman if g) == 208, "macroman must assign 208 codes"
    assert sum(1 for g in ebcdic if g) == 256 - 65, "ebcdic leaves 65 control codes"
    result = []
    for name, base, glyphs in (("winansi", "WinAnsiEncoding", winansi),
                               ("macroman", "MacRomanEncoding", macroman),
                               ("ebcdic", None, ebcdic)):
        unicode = [name_to_uv[g] if g else 0 for g in glyphs]
        result.append((name, base, glyphs, unicode))
    return result


def font_flags(name, italic_angle, fixed):
    if name in ("Symbol", "ZapfDingbats"):
        flags = SYMBOLIC
    else:
        flags = NONSYMBOLIC
        if name.startswith("Times"):
            flags |= SERIF
    if fixed:
        flags |= FIXED_PITCH
    if italic_angle != 0:
        flags |= ITALIC
    if "Bold" in name:
        flags |= FORCE_BOLD
    return flags


def widths_for(font, afm_by_code, afm_by_name, glyphs):
    name = font[0]
    if name in ("Symbol", "ZapfDingbats"):
        space = afm_by_code[32][1]
        widths = [space] * 256
        for code, (glyph, width) in afm_by_code.items():
            widths[code] = width
        if name == "Symbol":
            # The Symbol encoding has the Apple logo at 0xF0, not at 0x80.
            widths[0x80] = space
            widths[0xF0] = afm_by_name["apple"]
        return widths
    space = afm_by_name["space"]
    widths = []
    for glyph in glyphs:
        if glyph and glyph in afm_by_name and glyph not in NOT_IN_STANDARD_SET:
            widths.append(afm_by_name[glyph])
        else:
            widths.append(space)
    return widths


def c_string(text):
    return "nullptr" if text is None else '"' + text + '"'


def number(value):
    return f"{float(value)!r}"


def emit_rows(values, per_line, indent="      "):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append(indent + ", ".join(values[i:i + per_line]) + ",")
    return "\n".join(lines)


def main():
    name_to_uv, uv_to_names = read_agl()
    _, latin_names = read_afm("NimbusSans-Regular")
    encodings = build_encodings(name_to_uv, uv_to_names, latin_names)

    out = sys.stdout
    out.write("// Generated by pdfwriter/text/gen/make_font_data.py; do not edit.\n")
    out.write("// Metrics of the fourteen standard fonts and the built-in encodings.\n\n")
    out.write('#include "pdfwriter/text/font_data.h"\n\n')
    out.write("// The tables keep the generator's layout.\n// clang-format off\n\n")

    out.write("const PdfEncodingData pdf_builtin_encodings[PDF_BUILTIN_ENCODINGS] = {\n")
    for name, base, glyphs, unicode in encodings:
        out.write(f"  {{\"{name}\", {c_string(base)},\n    {{\n")
        out.write(emit_rows([f"0x{u:04X}" for u in unicode], 12) + "\n    },\n    {\n")
        out.write(emit_rows([c_string(g) for g in glyphs], 6) + "\n    }},\n")
    out.write("};\n\n")

    out.write("const PdfStandardFontData pdf_standard_fonts[PDF_STANDARD_FONTS] = {\n")
    for font in STANDARD_FONTS:
        (name, stem, angle, fixed, bbox, cap, xh, asc, desc, stem_v, stem_h) = font
        by_code, by_name = read_afm(stem)
        symbolic = name in ("Symbol", "ZapfDingbats")
        if symbolic:
            rows = [widths_for(font, by_code, by_name, None), [0] * 256, [0] * 256]
        else:
            rows = [widths_for(font, by_code, by_name, glyphs) for _, _, glyphs, _ in encodings]
        out.write(f"  {{\"{name}\", {-1 if symbolic else 0}, 0x{font_flags(name, angle, fixed):X}, "
                  f"\"{'FontSpecific' if symbolic else 'AdobeStandardEncoding'}\", "
                  f"{number(angle)}f, {fixed},\n")
        out.write(f"    {{{', '.join(str(v) for v in bbox)}}}, -100, 50, {cap}, {xh}, {asc}, {desc}, "
                  f"{stem_v}, {stem_h},\n    {{\n")
        for row in rows:
            out.write("      {\n" + emit_rows([str(w) for w in row], 16, "        ") + "\n      },\n")
        out.write("    }},\n")
    out.write("};\n")


if __name__ == "__main__":
    main()
