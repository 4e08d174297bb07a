// Font lookup, the font objects written at close, the page font resources and
// the font metrics; whole files are checked with qpdf and pdftotext.

#include <gtest/gtest.h>

#include <string>

#include "pdfwriter/text/font.h"
#include "tests/text/text_test_util.h"

namespace {

// The text of object `number` ("N 0 obj" ... "endobj\n") in the output.
std::string object_text(const std::string& pdf, long number) {
  // The header starts with a newline so that object 1 is not found inside "11 0 obj". The result
  // is the text between the header and the next "endobj".
  std::string head = "\n" + std::to_string(number) + " 0 obj\n";
  size_t start = pdf.find(head);
  if (start == std::string::npos) return std::string();
  size_t end = pdf.find("endobj\n", start);
  return pdf.substr(start + head.size(), end - start - head.size());
}

// Must be read before doc_close, which releases the font records.
long object_number(PdfDoc* doc, int font) { return doc->fonts.fonts[font].object_number; }

// The object number of the reference that follows key in text; 0 if none.
long reference_after(const std::string& text, const std::string& key) {
  size_t pos = text.find(key);
  // std::stol skips leading spaces and reads the digits, so "/DescendantFonts[12 0 R]" gives 12.
  return pos == std::string::npos ? 0 : std::stol(text.substr(pos + key.size()));
}

// Indices are handed out in order of first request. The refused Symbol/winansi request takes no
// slot, so Times-Bold becomes 2.
TEST(FontFind, StandardFontObjectsAndResources) {
  TestDoc doc;
  int courier = font_find(doc, "Courier", "host", 0);
  EXPECT_EQ(font_find(doc, "Courier", "host", 0), courier);
  EXPECT_EQ(font_find(doc, "Courier", "winansi", 0), courier);  // "host" is winansi
  int symbol = font_find(doc, "Symbol", "builtin", 0);
  EXPECT_EQ(font_find(doc, "Symbol", "winansi", 0), -1);  // Symbol has its own encoding only
  int unused = font_find(doc, "Times-Bold", "macroman", 0);
  ASSERT_EQ(courier, 0);
  ASSERT_EQ(symbol, 1);
  ASSERT_EQ(unused, 2);

  // The object numbers are fixed when a font is found, so they are taken before close.
  const long courier_number = object_number(doc, courier);
  const long symbol_number = object_number(doc, symbol);
  const long unused_number = object_number(doc, unused);
  page_begin(doc, 612, 792);
  font_set(doc, courier, 10);
  font_set(doc, symbol, 10);
  page_end(doc);
  // A second page that selects no font must get no /Font dictionary.
  page_begin(doc, 612, 792);
  page_end(doc);
  doc_close(doc);
  std::string pdf = doc.output();

  EXPECT_EQ(object_text(pdf, courier_number),
            "<</Type/Font\n/Subtype/Type1\n/Encoding/WinAnsiEncoding\n/BaseFont/Courier\n>>\n");
  EXPECT_EQ(object_text(pdf, symbol_number), "<</Type/Font\n/Subtype/Type1\n/BaseFont/Symbol\n>>\n");
  // Times-Bold was never selected on a page, yet its font object is still written.
  EXPECT_EQ(object_text(pdf, unused_number),
            "<</Type/Font\n/Subtype/Type1\n/Encoding/MacRomanEncoding\n/BaseFont/Times-Bold\n>>\n");
  EXPECT_EQ(pdf.find("/FontDescriptor"), std::string::npos);

  // Only the first page names fonts, and only those it selected.
  std::string resources =
      "/Font<</F0 " + std::to_string(courier_number) + " 0 R\n/F1 " + std::to_string(symbol_number) + " 0 R\n>>\n";
  EXPECT_EQ(count_of(pdf, resources), 1u);
  EXPECT_EQ(count_of(pdf, "/Font<<"), 1u);
}

TEST(FontFind, CidFontObjects) {
  // The half-width Latin glyphs of "!" ... "~" (GB1 CIDs 814 ... 907) are
  // as wide as Helvetica's.
  const std::string kLatinWidths =
      "278 355 556 556 889 667 191 333 333 389 584 278 333 278 278 556 556 556 556 556 556 556 556 556 556 278 "
      "278 584 584 584 556 1015 667 667 722 722 667 611 778 722 278 500 667 556 833 722 778 667 778 722 667 "
      "611 722 667 944 667 667 611 278 278 278 469 556 333 556 556 500 556 556 278 556 556 222 222 500 222 833 "
      "556 556 556 556 333 500 278 556 500 722 500 500 500 334 260 334 584";
  TestDoc doc;
  int song = font_find(doc, "#CB#CE#CC#E5", "GBK-EUC-H", 0);
  ASSERT_EQ(song, 0);
  const long number = object_number(doc, song);
  page_begin(doc, 612, 792);
  page_end(doc);
  doc_close(doc);
  std::string pdf = doc.output();

  std::string type0 = object_text(pdf, number);
  // The descendant's object number is not fixed, so it is read from the output and spliced into
  // the expected text.
  const long descendant = reference_after(type0, "/DescendantFonts[");
  EXPECT_EQ(type0,
            "<</Type/Font\n/Subtype/Type0\n/BaseFont/#CB#CE#CC#E5-GBK-EUC-H\n/Encoding/GBK-EUC-H\n"
            "/DescendantFonts[" +
                std::to_string(descendant) + " 0 R]\n>>\n");
  std::string cid_font = object_text(pdf, descendant);
  const long descriptor = reference_after(cid_font, "/FontDescriptor ");
  EXPECT_EQ(cid_font, "<</Type/Font\n/Subtype/CIDFontType0\n/BaseFont/#CB#CE#CC#E5\n/FontDescriptor " +
                          std::to_string(descriptor) + " 0 R\n/W[814[" + kLatinWidths +
                          "]]\n/CIDSystemInfo<</Registry(Adobe)/Ordering(GB1)/Supplement 0>>\n>>\n");
  EXPECT_EQ(object_text(pdf, descriptor),
            "<</Type/FontDescriptor\n/Ascent 857\n/CapHeight 857\n/Descent -143\n/Flags 4\n"
            "/FontBBox[-250 -143 600 857]\n/FontName/#CB#CE#CC#E5\n/ItalicAngle 0\n/StemV 91\n/StemH 91\n"
            "/XHeight 599\n>>\n");
}

TEST(FontFind, CidFontsPerCmapAndMismatchesStillMade) {
  TestDoc doc;
  // The same font under two CMaps gives two separate records.
  int h = font_find(doc, "MSung-Light", "ETen-B5-H", 0);
  int v = font_find(doc, "MSung-Light", "ETen-B5-V", 0);
  EXPECT_GE(h, 0);
  EXPECT_NE(h, v);
  EXPECT_EQ(font_find(doc, "MSung-Light", "ETen-B5-H", 0), h);
  // Matching font and CMap pairs raise no report.
  EXPECT_TRUE(doc.reports().list.empty());

  // Another collection's CMap, and a CMap of a later PDF version: reported,
  // and the font is made all the same.
  EXPECT_GE(font_find(doc, "STSong-Light", "90ms-RKSJ-H", 0), 0);
  // The report list is not cleared, so each check counts one new report of its own class.
  EXPECT_EQ(doc.reports().count(PDF_ERR_ARGUMENT), 1);
  EXPECT_GE(font_find(doc, "STSong-Light", "GBKp-EUC-H", 0), 0);
  EXPECT_EQ(doc.reports().count(PDF_ERR_SCOPE), 1);
  // Only that the font is made is checked here, not the reports.
  EXPECT_GE(font_find(doc, "HeiseiMin-W3", "Identity-H", 0), 0);
}

TEST(FontFind, RefusedRequests) {
  TestDoc doc;
  struct Case {
    const char* name;
    const char* encoding;
    int embed;
    int error_class;
  };
  const Case cases[] = {
      {"", "host", 0, PDF_ERR_ARGUMENT},
      {nullptr, "host", 0, PDF_ERR_ARGUMENT},
      {"Courier", "", 0, PDF_ERR_ARGUMENT},
      {"Courier", nullptr, 0, PDF_ERR_ARGUMENT},
      {"Courier", "latin9", 0, PDF_ERR_SCOPE},        // neither an encoding nor a CMap
      {"Courier", "GBK-EUC-H", 0, PDF_ERR_ARGUMENT},  // a CMap, but no CID font
      {"Courier", "host", 1, PDF_ERR_SCOPE},          // nothing to embed
      {"Arial", "winansi", 0, PDF_ERR_SCOPE},         // no such standard font
      {"CourierMM_400", "host", 0, PDF_ERR_SCOPE},
      {"ZapfDingbats", "ebcdic", 0, PDF_ERR_SCOPE},
  };
  for (const Case& c : cases) {
    // Cleared for each case so the count belongs to that case alone. EXPECT_GE allows it to add
    // more than one report.
    doc.reports().list.clear();
    EXPECT_EQ(font_find(doc, c.name, c.encoding, c.embed), -1) << (c.name ? c.name : "null");
    EXPECT_GE(doc.reports().count(c.error_class), 1) << (c.name ? c.name : "null");
  }
  // No refused request leaves a font record behind.
  EXPECT_EQ(doc.get()->fonts.count, 0);
  // A null document is refused as well.
  EXPECT_EQ(font_find(nullptr, "Courier", "host", 0), -1);
}

TEST(FontFind, EbcdicFontsGetTheirOwnDifferences) {
  TestDoc doc;
  int a = font_find(doc, "Helvetica", "ebcdic", 0);
  int b = font_find(doc, "Courier", "ebcdic", 0);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  const long a_number = object_number(doc, a);
  page_begin(doc, 612, 792);
  page_end(doc);
  doc_close(doc);
  std::string pdf = doc.output();

  // Each ebcdic font gets its own Differences object, so there are two rather than one shared.
  EXPECT_EQ(count_of(pdf, "/Type/Encoding\n/Differences[0\n"), 2u);
  long encoding = reference_after(object_text(pdf, a_number), "/Encoding ");
  ASSERT_GT(encoding, 0);
  std::string differences = object_text(pdf, encoding);
  // Code by code: 64 control codes, then space at 0x40 and 0x41, ...
  std::vector<std::string> glyphs;
  // After "[0\n" each line starting with '/' names the glyph for the next code from 0 upward. The
  // loop stops at the first line that does not start with '/'.
  size_t pos = differences.find("[0\n") + 3;
  while (differences[pos] == '/') {
    size_t end = differences.find('\n', pos);
    glyphs.push_back(differences.substr(pos + 1, end - pos - 1));
    pos = end + 1;
  }
  // 256 names cover every code from 0 to 255.
  ASSERT_EQ(glyphs.size(), 256u);
  EXPECT_EQ(glyphs[0x00], ".notdef");
  EXPECT_EQ(glyphs[0x40], "space");
  EXPECT_EQ(glyphs[0x41], "space");
  EXPECT_EQ(glyphs[0x60], "minus");
  EXPECT_EQ(glyphs[0xB3], "dotaccent");
  EXPECT_EQ(glyphs[0xC1], "A");
  EXPECT_EQ(glyphs[0xCA], "hyphen");
  EXPECT_EQ(glyphs[0xF0], "zero");
  EXPECT_EQ(glyphs[0xFF], ".notdef");
}

TEST(FontFind, StandardFontMetrics) {
  TestDoc doc;
  struct Case {
    const char* name;
    const char* encoding;
    unsigned long flags;
    float italic_angle;
    unsigned char code;
    int width;
  };
  // Each case checks the flags, the italic angle and the width of one code. The underline values
  // are expected to be the same for every font.
  const Case cases[] = {
      {"Courier-Bold", "host", 0x40021, 0, 'x', 600},
      {"Helvetica", "host", 0x20, 0, 'W', 944},
      {"Helvetica-BoldOblique", "host", 0x40060, -12, 'i', 278},
      {"Times-Roman", "macroman", 0x22, 0, 0xDB, 500},  // currency (Ucircumflex, 722, in winansi)
      {"Times-Roman", "ebcdic", 0x22, 0, 0xC1, 722},    // A
      {"Times-Italic", "host", 0x62, -15.5f, 0x92, 333},
      {"Symbol", "builtin", 0x4, 0, 'a', 631},
      {"ZapfDingbats", "builtin", 0x4, 0, 0x21, 974},
  };
  for (const Case& c : cases) {
    int font = font_find(doc, c.name, c.encoding, 0);
    ASSERT_GE(font, 0) << c.name;
    const PdfFont& record = doc.get()->fonts.fonts[font];
    EXPECT_EQ(record.flags, c.flags) << c.name;
    EXPECT_EQ(record.italic_angle, c.italic_angle) << c.name;
    EXPECT_EQ(record.widths[c.code], c.width) << c.name;
    EXPECT_EQ(record.underline_position, -100);
    EXPECT_EQ(record.underline_thickness, 50);
  }

  // A font found again returns its existing index, and value_get takes that index as a float.
  int courier = font_find(doc, "Courier", "host", 0);
  EXPECT_FLOAT_EQ(value_get(doc, "capheight", static_cast<float>(courier)), 0.562f);
  EXPECT_FLOAT_EQ(value_get(doc, "ascender", static_cast<float>(courier)), 0.629f);
  EXPECT_FLOAT_EQ(value_get(doc, "descender", static_cast<float>(courier)), -0.157f);
  int symbol = font_find(doc, "Symbol", "builtin", 0);
  EXPECT_FLOAT_EQ(value_get(doc, "capheight", static_cast<float>(symbol)), 0.7f);
  doc.reports().list.clear();
  // Index 99 and index -1 are both out of range. Each returns 0 and adds one PDF_ERR_ARGUMENT
  // report, giving the count of 2.
  EXPECT_EQ(value_get(doc, "ascender", 99), 0);
  EXPECT_EQ(value_get(doc, "ascender", -1), 0);
  EXPECT_EQ(doc.reports().count(PDF_ERR_ARGUMENT), 2);
}

TEST(FontFind, EveryStandardFontAndEncodingInOneValidFile) {
  TempDir dir;
  std::string path = dir.file("fonts.pdf");
  int fonts = 0;
  {
    TestDoc doc(path.c_str(), true);
    const char* names[] = {"Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
                           "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
                           "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic"};
    page_begin(doc, 612, 792);
    float y = 760;
    for (const char* name : names) {
      for (const char* encoding : {"winansi", "macroman", "ebcdic"}) {
        int font = font_find(doc, name, encoding, 0);
        // Twelve names times three encodings give indices 0 to 35. Symbol and ZapfDingbats then
        // take 36 and 37, leaving fonts at 38.
        ASSERT_EQ(font, fonts++) << name << " " << encoding;
        font_set(doc, font, 9);
        text_show_at(doc, "Text", 72, y);
        y -= 18;
      }
    }
    for (const char* name : {"Symbol", "ZapfDingbats"}) {
      ASSERT_EQ(font_find(doc, name, "builtin", 0), fonts++);
    }
    page_end(doc);
    doc_close(doc);
    // Still inside the block, so doc is alive after close and its record count can be read.
    EXPECT_EQ(doc.get()->fonts.count, 0);  // released at close
  }
  // The file is only complete once the block ends and doc goes away.
  EXPECT_TRUE(qpdf_clean(path));
  std::string out;
  ASSERT_EQ(program_run({"pdffonts", path}, &out), 0);
  // Symbol and ZapfDingbats are on no page, so the reader does not list them.
  EXPECT_EQ(count_of(out, "Type 1"), static_cast<size_t>(fonts - 2)) << out;
}

TEST(FontFind, TextIsExtractedInLatinAndChinese) {
  TempDir dir;
  std::string path = dir.file("text.pdf");
  {
    TestDoc doc(path.c_str(), true);
    int helvetica = font_find(doc, "Helvetica", "host", 0);
    int song = font_find(doc, "#CB#CE#CC#E5", "GBK-EUC-H", 0);
    int ming = font_find(doc, "MSung-Light", "ETen-B5-H", 0);
    page_begin(doc, 612, 792);
    font_set(doc, helvetica, 12);
    text_show_at(doc, "Caf\xE9 (cr\xE8me)", 72, 700);
    font_set(doc, song, 12);
    text_show_at(doc, "\xD6\xD0\xCE\xC4", 72, 650);  // GBK: simplified "Chinese"
    font_set(doc, ming, 12);
    text_show_at(doc, "\xA4\xA4\xA4\xE5", 72, 600);  // Big5: traditional "Chinese"
    page_end(doc);
    doc_close(doc);
  }
  EXPECT_TRUE(qpdf_clean(path));
  std::string text;
  ASSERT_EQ(program_run({"pdftotext", "-enc", "UTF-8", path, "-"}, &text), 0);
  // pdftotext must turn the host-encoded bytes back into the UTF-8 é and è.
  EXPECT_NE(text.find("Caf\xC3\xA9 (cr\xC3\xA8me)"), std::string::npos) << text;
  EXPECT_NE(text.find("\xE4\xB8\xAD\xE6\x96\x87"), std::string::npos) << text;  // 中文
  // Both Chinese lines extract to the same two characters, so a count of 2 shows that the GBK and
  // Big5 fonts each yield text.
  EXPECT_EQ(count_of(text, "\xE4\xB8\xAD\xE6\x96\x87"), 2u) << text;
}

}  // namespace
