// Text operators in the page content: text-object bracketing, font selection,
// rendering modes, positioning and the advance of the text position.

#include <gtest/gtest.h>

#include "pdfwriter/text/text.h"
#include "tests/text/text_test_util.h"

namespace {

class TextOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    page_begin(doc, 612, 792);
    courier = font_find(doc, "Courier", "host", 0);
    ASSERT_EQ(courier, 0);
    doc.mark();
  }
  TestDoc doc;
  int courier = -1;
};

TEST_F(TextOutput, FirstStringWritesFontMatrixLeadingAndString) {
  font_set(doc, courier, 12);
  text_show_at(doc, "Hello", 72, 700);
  EXPECT_EQ(doc.since_mark(), "BT\n/F0 12 Tf\n1 0 0 1 72 700 Tm\n12 TL\n(Hello)Tj\n");

  // A second string in the same text object: only its position and itself.
  doc.mark();
  text_show_at(doc, "(x)", 72.5f, 688.25f);
  EXPECT_EQ(doc.since_mark(), "1 0 0 1 72.5 688.25 Tm\n(\\(x\\))Tj\n");
  EXPECT_TRUE(doc.reports().list.empty());
}

TEST_F(TextOutput, RenderingModeOpensTextObjectOnceAndOnlyOnChange) {
  text_set_rendering(doc, 0);  // already in effect: nothing at all
  EXPECT_EQ(doc.since_mark(), "");

  text_set_rendering(doc, 3);
  font_set(doc, courier, 10);
  text_show_at(doc, "a", 1, 2);
  text_set_rendering(doc, 3);
  EXPECT_EQ(doc.since_mark(), "BT\n3 Tr\n/F0 10 Tf\n1 0 0 1 1 2 Tm\n10 TL\n(a)Tj\n");
  EXPECT_EQ(value_get(doc, "textrendering", 0), 3);

  // Out of range: a warning, and the mode stays.
  text_set_rendering(doc, 8);
  text_set_rendering(doc, -1);
  EXPECT_EQ(doc.reports().count(PDF_ERR_WARNING), 2);
  EXPECT_EQ(value_get(doc, "textrendering", 0), 3);
}

TEST_F(TextOutput, LeadingWrittenOncePerTextObjectAndAgainAfterSizeChange) {
  font_set(doc, courier, 10);
  font_set(doc, courier, 10);
  text_show_at(doc, "a", 0, 0);
  text_show_at(doc, "b", 0, 0);
  std::string content = doc.since_mark();
  EXPECT_EQ(count_of(content, " Tf\n"), 2u);
  EXPECT_EQ(count_of(content, " TL\n"), 1u);

  font_set(doc, courier, 14);
  text_show_at(doc, "c", 0, 0);
  EXPECT_EQ(count_of(doc.since_mark(), "14 TL\n"), 1u);
  EXPECT_EQ(value_get(doc, "leading", 0), 14);
}

TEST_F(TextOutput, ClosedContentPartStartsNewTextObject) {
  font_set(doc, courier, 10);
  text_show_at(doc, "a", 0, 0);
  // Image placement closes the content part and opens a new one.
  content_end(doc);
  content_begin(doc);
  doc.mark();
  text_show_at(doc, "b", 5, 6);
  EXPECT_EQ(doc.since_mark(), "BT\n1 0 0 1 5 6 Tm\n10 TL\n(b)Tj\n");
}

TEST_F(TextOutput, ClippingModesEndTheTextObjectAfterEachString) {
  font_set(doc, courier, 10);
  text_set_rendering(doc, 7);
  text_show_at(doc, "a", 0, 0);
  text_show_at(doc, "b", 0, 10);
  std::string content = doc.since_mark();
  EXPECT_EQ(content,
            "BT\n/F0 10 Tf\n7 Tr\n1 0 0 1 0 0 Tm\n10 TL\n(a)Tj\nET\n"
            "BT\n1 0 0 1 0 10 Tm\n10 TL\n(b)Tj\nET\n");
}

TEST_F(TextOutput, GraphicsStateOperationsEndTheTextObject) {
  font_set(doc, courier, 10);
  gstate_save(doc);
  text_show_at(doc, "a", 0, 0);
  gstate_restore(doc);
  EXPECT_EQ(doc.since_mark(), "BT\n/F0 10 Tf\nET\nq\nBT\n1 0 0 1 0 0 Tm\n10 TL\n(a)Tj\nET\nQ\n");
}

TEST_F(TextOutput, TextPositionAdvancesByTheStringWidth) {
  font_set(doc, courier, 10);
  text_show_at(doc, "AB", 100, 50);
  EXPECT_FLOAT_EQ(value_get(doc, "textx", 0), 112);
  EXPECT_FLOAT_EQ(value_get(doc, "texty", 0), 50);

  int helvetica = font_find(doc, "Helvetica", "winansi", 0);
  font_set(doc, helvetica, 10);
  // W 944, a 556, Euro (not in the font: the space, 278), bullet 350, no-break space 278.
  const char* text = "Wa\x80\x95\xA0";
  text_show_at(doc, text, 0, 0);
  EXPECT_NEAR(value_get(doc, "textx", 0), (944 + 556 + 278 + 350 + 278) * 0.01f, 1e-4);
  EXPECT_FLOAT_EQ(text_width(doc, "x", 1, 99, 10), 0);  // no such font
}

TEST_F(TextOutput, FitWidthScalesTheStringToTheGivenWidth) {
  text_fit_width(doc, "Hello", 15);  // no font yet
  EXPECT_EQ(doc.since_mark(), "");
  font_set(doc, courier, 10);
  doc.mark();
  text_fit_width(doc, "Hello", 15);  // 5 x 600 / 1000 x 10 = 30 wide by itself
  text_fit_width(doc, "Hello", 15);  // unchanged: written once
  text_show_at(doc, "Hello", 100, 0);
  EXPECT_EQ(doc.since_mark(), "50 Tz\n1 0 0 1 100 0 Tm\n10 TL\n(Hello)Tj\n");
  EXPECT_FLOAT_EQ(value_get(doc, "horizscaling", 0), 50);
  EXPECT_FLOAT_EQ(value_get(doc, "textx", 0), 115);

  // CID fonts: one em per character, a GBK character being two bytes, and
  // for a Latin letter (a half-width glyph) its proportional width, 667
  // for "A": 60 / 2.667 ems.
  int song = font_find(doc, "#CB#CE#CC#E5", "GBK-EUC-H", 0);
  font_set(doc, song, 10);
  doc.mark();
  text_fit_width(doc,
                 "\xD6\xD0\xCE\xC4"
                 "A",
                 60);
  EXPECT_EQ(doc.since_mark(), "224.9719 Tz\n");
}

TEST_F(TextOutput, EmptyOrNullStringWritesNothing) {
  font_set(doc, courier, 10);
  text_show_at(doc, "a", 30, 40);
  float x = value_get(doc, "textx", 0);
  doc.mark();
  text_show_at(doc, "", 300, 400);
  EXPECT_EQ(doc.since_mark(), "");
  EXPECT_EQ(value_get(doc, "textx", 0), x);

  // A null text only moves the position.
  text_show(doc, nullptr, 0, 300, 400);
  EXPECT_EQ(doc.since_mark(), "");
  EXPECT_EQ(value_get(doc, "textx", 0), 300);
  EXPECT_EQ(value_get(doc, "texty", 0), 400);
}

TEST_F(TextOutput, RefusedSelectionsWriteNothing) {
  text_show_at(doc, "no font yet", 0, 0);
  EXPECT_EQ(doc.reports().count(PDF_ERR_SCOPE), 1);
  font_set(doc, 1, 10);
  font_set(doc, -1, 10);
  EXPECT_EQ(doc.reports().count(PDF_ERR_ARGUMENT), 2);
  EXPECT_EQ(doc.since_mark(), "");
  EXPECT_EQ(value_get(doc, "font", 0), -1);
}

TEST_F(TextOutput, CidFontsDoNotAdvance) {
  int song = font_find(doc, "#CB#CE#CC#E5", "GBK-EUC-H", 0);
  ASSERT_GE(song, 0);
  font_set(doc, song, 20);
  text_show_at(doc, "\xCB\xCE", 10, 10);
  EXPECT_EQ(value_get(doc, "textx", 0), 10);
}

TEST_F(TextOutput, TextStateIsPerPageAndPerGraphicsLevel) {
  font_set(doc, courier, 10);
  text_set_rendering(doc, 3);
  gstate_save(doc);
  font_set(doc, courier, 20);
  text_set_rendering(doc, 0);
  gstate_restore(doc);
  EXPECT_EQ(value_get(doc, "fontsize", 0), 10);
  EXPECT_EQ(value_get(doc, "textrendering", 0), 3);

  page_end(doc);
  page_begin(doc, 612, 792);
  EXPECT_EQ(value_get(doc, "font", 0), -1);
  EXPECT_EQ(value_get(doc, "textrendering", 0), 0);
  doc.mark();
  text_show_at(doc, "a", 0, 0);  // no font on the new page
  EXPECT_EQ(doc.since_mark(), "");
}

TEST_F(TextOutput, NothingIsWrittenOutsideAPage) {
  page_end(doc);
  doc.mark();
  font_set(doc, courier, 10);
  text_set_rendering(doc, 3);
  text_show_at(doc, "a", 0, 0);
  EXPECT_EQ(doc.since_mark(), "");
  EXPECT_EQ(doc.reports().count(PDF_ERR_SCOPE), 3);
}

}  // namespace
