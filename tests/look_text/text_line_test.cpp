// The text line writer and the CID font codes behind it: what is written for
// the words of a line, and the widths and ToUnicode map of the Chinese fonts.

#include <gtest/gtest.h>

#include "pdfwriter/text/text.h"
#include "tests/look_text/readers.h"
#include "tests/text/text_test_util.h"

namespace {

std::string gbk(const char* utf8) { return text_encode(utf8, "GBK"); }

// The content written for one line in a fresh page with the font at size 10.
std::string line_content(const char* font_name, const char* encoding, const std::vector<PdfTextWord>& words) {
  TestDoc doc;
  page_begin(doc, 600, 400);
  font_set(doc, font_find(doc, font_name, encoding, 0), 10);
  doc.mark();
  text_line_show(doc, words.data(), words.size(), 100);
  EXPECT_TRUE(doc.reports().list.empty());
  return doc.since_mark();
}

TEST(TextLine, StandardFontWordsCarryASpaceStretchedUpToTheNextWord) {
  struct Case {
    const char* what;
    std::vector<PdfTextWord> words;
    std::string content;
  };
  const Case cases[] = {
      // "The " is 4 x 6 points wide by itself, 30 with the gap; the last
      // word has no space and fills its own box.
      {"a line",
       {{"The", 0, 18}, {"fox", 30, 18}, {"ran", 70, 18}},
       "125 Tz\n1 0 0 1 0 100 Tm\n10 TL\n(The )Tj\n"
       "166.6667 Tz\n1 0 0 1 30 100 Tm\n(fox )Tj\n"
       "100 Tz\n1 0 0 1 70 100 Tm\n(ran)Tj\n"},
      // A word that does not start after the previous one: that word keeps
      // its own box, its space the same scaling.
      {"boxes out of order",
       {{"b", 50, 12}, {"a", 40, 12}},
       "200 Tz\n1 0 0 1 50 100 Tm\n10 TL\n(b )Tj\n1 0 0 1 40 100 Tm\n(a)Tj\n"},
      // A blank word (a box without a word) is its own space.
      {"a blank word",
       {{"x", 0, 6}, {" ", 10, 6}, {"y", 20, 6}},
       "100 Tz\n1 0 0 1 0 100 Tm\n10 TL\n(x)Tj\n1 0 0 1 10 100 Tm\n( )Tj\n1 0 0 1 20 100 Tm\n(y)Tj\n"},
      {"an empty word is left out", {{"x", 0, 6}, {"", 10, 6}}, "100 Tz\n1 0 0 1 0 100 Tm\n10 TL\n(x)Tj\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(line_content("Courier", "host", c.words), c.content) << c.what;
}

TEST(TextLine, CidFontLineIsOneStringWithLatinWordsApartByAGap) {
  const std::string china = gbk("中华"), people = gbk("人民");
  // 2 + 4 + 4 + 2 ems and the half-em gap between the Latin words, 125
  // points at size 10, stretched over the 80 points of the line. The Latin
  // letters are written as their full-width forms.
  std::string content =
      line_content("#CB#CE#CC#E5", "GBK-EUC-H",
                   {{china.c_str(), 0, 20}, {"Acme", 22, 15}, {"Corp", 40, 16}, {people.c_str(), 60, 20}});
  EXPECT_EQ(content, "64 Tz\n1 0 0 1 0 100 Tm\n10 TL\n[(" + china + gbk("Ａｃｍｅ") + ")-500(" + gbk("Ｃｏｒｐ") +
                         people + ")]TJ\n");

  // Columns more than two ems apart are written apart.
  const std::string name = gbk("姓名"), date = gbk("日期");
  content = line_content("#CB#CE#CC#E5", "GBK-EUC-H", {{name.c_str(), 0, 20}, {date.c_str(), 100, 20}});
  EXPECT_EQ(content, "1 0 0 1 0 100 Tm\n10 TL\n(" + name + ")Tj\n1 0 0 1 100 100 Tm\n(" + date + ")Tj\n");

  // Under ETen-B5-H the Latin letters stay one-byte codes, as wide as they
  // are proportionally: "Il" is 278 + 222 thousandths, 2 ems the rest.
  const std::string big5 = text_encode("中文", "BIG5");
  content = line_content("MSung-Light", "ETen-B5-H", {{big5.c_str(), 0, 20}, {"Il", 20, 5}});
  EXPECT_EQ(content, "1 0 0 1 0 100 Tm\n10 TL\n(" + big5 + "Il)Tj\n");
}

TEST(CidFontCodes, ToUnicodeMapOfTheCodesShownAndWidthsOfTheLatinGlyphs) {
  TempDir dir;
  const std::string path = dir.file("codes.pdf");
  const std::string china = gbk("中华");
  {
    TestDoc doc(path.c_str());
    page_begin(doc, 600, 400);
    const int song = font_find(doc, "#CB#CE#CC#E5", "GBK-EUC-H", 0);
    const int ming = font_find(doc, "MSung-Light", "ETen-B5-H", 0);
    font_set(doc, song, 10);
    const PdfTextWord words[] = {{china.c_str(), 0, 20}, {"Ac", 20, 10}};
    text_line_show(doc, words, 2, 100);
    text_show_at(doc, "A", 0, 200);     // a one-byte code
    text_show_at(doc, "\xD6", 0, 250);  // a lead byte without its second byte
    font_set(doc, ming, 10);
    text_show_at(doc, text_encode("中文", "BIG5").c_str(), 0, 300);
    page_end(doc);
    doc_close(doc);
    EXPECT_TRUE(doc.reports().list.empty());
  }
  EXPECT_TRUE(qpdf_clean(path));
  const std::string pdf = file_read(path);
  // One map, for the GBK font; codes it never showed are not in it.
  EXPECT_EQ(count_of(pdf, "/ToUnicode "), 1u);
  EXPECT_NE(pdf.find("2 begincodespacerange\n<00><80>\n<8140><FEFE>\nendcodespacerange\n"
                     "5 beginbfchar\n<41><0041>\n<A3C1><0041>\n<A3E3><0063>\n<BBAA><534E>\n<D6D0><4E2D>\n"
                     "endbfchar\n"),
            std::string::npos)
      << pdf;
  // The half-width Latin glyphs of both fonts, from the space on under
  // ETen-B5-H and from "!" on under GBK-EUC-H.
  EXPECT_NE(pdf.find("/W[13648[278 278 355 556 "), std::string::npos);
  EXPECT_NE(pdf.find("/W[814[278 355 556 "), std::string::npos);

  ReaderText read = poppler_read(path);
  EXPECT_NE(read.text.find("中华Ac"), std::string::npos) << read.text;
  EXPECT_NE(read.text.find("中文"), std::string::npos) << read.text;
}

}  // namespace
