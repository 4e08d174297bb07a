// Graphics state and coordinate transforms on the page content, and the
// named values of value_get.
#include <gtest/gtest.h>

#include "core_test_util.h"

namespace {

// A page open in an uncompressed in-memory document, so that the content
// stream can be read directly.
class PageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    doc = doc_create_recording(&errors);
    // Compression is switched off before opening, so the content operators appear verbatim in the
    // memory output.
    doc->compress_level = 0;
    ASSERT_EQ(doc_open_file(doc, nullptr), 1);
    page_begin(doc, 612, 792);
    // mark is taken after page_begin, so content() returns only what the test itself writes.
    mark = out_tell(doc);
  }
  void TearDown() override { doc_delete(doc); }

  std::string content() { return memory_output(doc).substr(static_cast<size_t>(mark)); }
  // The matrix of the current save level: [0] and [3] hold the scale, [4] and [5] the translation.
  const float* ctm() { return doc->gstate[doc->gstate_level].ctm; }

  ErrorRecorder errors;
  PdfDoc* doc = nullptr;
  long mark = 0;
};

TEST_F(PageTest, SaveScaleRestore) {
  // Scaling by 1 and 1 changes nothing and writes nothing.
  coords_scale(doc, 1, 1);
  EXPECT_EQ(content(), "");
  gstate_save(doc);
  coords_scale(doc, 0.24f, 0.24f);
  EXPECT_FLOAT_EQ(ctm()[0], 0.24f);
  EXPECT_FLOAT_EQ(ctm()[3], 0.24f);
  // The scales multiply: 0.24 * 2 = 0.48 and 0.24 * 3 = 0.72.
  coords_scale(doc, 2, 3);
  EXPECT_FLOAT_EQ(ctm()[0], 0.48f);
  EXPECT_FLOAT_EQ(ctm()[3], 0.72f);
  const float shift[6] = {1, 0, 0, 1, 10, 20};
  // The shift goes through the current scale: 10 * 0.48 = 4.8 and 20 * 0.72 = 14.4.
  coords_concat(doc, shift);
  EXPECT_FLOAT_EQ(ctm()[4], 4.8f);
  EXPECT_FLOAT_EQ(ctm()[5], 14.4f);
  gstate_restore(doc);
  EXPECT_EQ(content(), "q\n0.24 0 0 0.24 0 0 cm\n2 0 0 3 0 0 cm\n1 0 0 1 10 20 cm\nQ\n");
  // The restore brings back the identity matrix of level 0.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(ctm()[i], (i == 0 || i == 3) ? 1.0f : 0.0f);
  EXPECT_TRUE(errors.reports.empty());

  // A zero scale factor is an argument error.
  coords_scale(doc, 0, 1);
  EXPECT_EQ(errors.count(PDF_ERR_ARGUMENT), 1);
}

TEST_F(PageTest, StackDepthIsLimited) {
  // The tenth save is refused, so the level stops at 9 and only nine "q" lines are written.
  for (int i = 0; i < 10; ++i) gstate_save(doc);
  EXPECT_EQ(errors.count(PDF_ERR_SCOPE), 1);
  EXPECT_EQ(doc->gstate_level, 9);
  for (int i = 0; i < 9; ++i) gstate_restore(doc);
  EXPECT_EQ(doc->gstate_level, 0);
  // A restore at level 0 is a second scope error and writes nothing.
  gstate_restore(doc);
  EXPECT_EQ(errors.count(PDF_ERR_SCOPE), 2);
  std::string expected;
  for (int i = 0; i < 9; ++i) expected += "q\n";
  for (int i = 0; i < 9; ++i) expected += "Q\n";
  EXPECT_EQ(content(), expected);
}

TEST_F(PageTest, SaveInsideTextObjectEndsItFirst) {
  // This fakes an open text object; the save must close it with ET before writing q.
  out_puts(doc, "BT\n");
  doc->content_state = PDF_CONTENT_TEXT;
  gstate_save(doc);
  EXPECT_EQ(content(), "BT\nET\nq\n");
  EXPECT_EQ(doc->content_state, PDF_CONTENT_OPEN);
  gstate_restore(doc);
}

TEST_F(PageTest, UnbalancedSavesAreReportedAtPageEnd) {
  gstate_save(doc);
  // Ending a page with a save still open is reported, and the page is finished anyway.
  page_end(doc);
  EXPECT_EQ(errors.count(PDF_ERR_SCOPE), 1);
  // The page was finished and the next one starts at level 0.
  page_begin(doc, 100, 100);
  EXPECT_EQ(doc->gstate_level, 0);
}

TEST_F(PageTest, UncompressedStreamHasNoFilterAndExactLength) {
  out_puts(doc, "0 0 m\n");
  page_end(doc);
  doc_close(doc);
  ParsedPdf pdf = pdf_parse(memory_output(doc));
  ASSERT_EQ(pdf.error, "");
  // Without compression there is no /Filter, and object 6 holds 6, the length of "0 0 m\n".
  EXPECT_EQ(pdf.objects[5], "5 0 obj\n<</Length 6 0 R\n>>\nstream\n0 0 m\nendstream\nendobj\n");
  EXPECT_EQ(pdf.objects[6], "6 0 obj\n6\nendobj\n");
}

TEST_F(PageTest, ContentIsSplitAroundObjects) {
  // As when an image object is written in the middle of a page.
  content_end(doc);
  long image = obj_begin(doc, 0);
  out_puts(doc, "<<>>\nendobj\n");
  content_begin(doc);
  gstate_save(doc);
  gstate_restore(doc);
  page_end(doc);
  doc_close(doc);
  ParsedPdf pdf = pdf_parse(memory_output(doc));
  ASSERT_EQ(pdf.error, "");
  std::vector<long> parts = dict_refs(pdf.objects[4], "/Contents");
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_LT(parts[0], image);
  EXPECT_GT(parts[1], image);
  EXPECT_NE(pdf.objects[4].find("/Contents[5 0 R " + std::to_string(parts[1]) + " 0 R ]\n"), std::string::npos);
}

TEST(ValueGet, NamesScopesAndModifiers) {
  // A null handle gives 0 for any name.
  EXPECT_EQ(value_get(nullptr, "major", 0), 0.0f);
  EXPECT_EQ(value_get(nullptr, "fontsize", 0), 0.0f);

  ErrorRecorder errors;
  PdfDoc* doc = doc_create_recording(&errors);
  // Not a value: reported, the modifier comes back.
  EXPECT_EQ(value_get(doc, "compress", 0), 0.0f);
  EXPECT_EQ(value_get(doc, "nosuchname", 7.5f), 7.5f);
  EXPECT_EQ(value_get(doc, "", 2), 2.0f);
  EXPECT_TRUE(errors.has(PDF_ERR_ARGUMENT, "compress"));
  EXPECT_TRUE(errors.has(PDF_ERR_ARGUMENT, "nosuchname"));
  errors.reports.clear();

  // An image value in the object scope: scope error, then no such image.
  EXPECT_EQ(value_get(doc, "imagewidth", 0), 0.0f);
  EXPECT_TRUE(errors.has(PDF_ERR_SCOPE, "imagewidth get object"));
  EXPECT_TRUE(errors.has(PDF_ERR_ARGUMENT, "0 imagewidth"));
  errors.reports.clear();

  ASSERT_EQ(doc_open_file(doc, nullptr), 1);
  // horizscaling reads 100 at document scope.
  EXPECT_EQ(value_get(doc, "horizscaling", 0), 100.0f);
  EXPECT_EQ(value_get(doc, "fontsize", 0), 0.0f);
  EXPECT_TRUE(errors.has(PDF_ERR_SCOPE, "fontsize get document"));
  errors.reports.clear();

  page_begin(doc, 612, 792);
  // Setting the state fields directly shows that value_get reads them back from level 0.
  doc->gstate[0].text.font_size = 12;
  doc->gstate[0].text.text_matrix[4] = 72;
  EXPECT_EQ(value_get(doc, "fontsize", 1), 12.0f);  // a modifier where none is taken
  EXPECT_TRUE(errors.has(PDF_ERR_ARGUMENT, "1 fontsize"));
  EXPECT_EQ(value_get(doc, "textx", 0), 72.0f);
  // font is -1 while no font is set.
  EXPECT_EQ(value_get(doc, "font", 0), -1.0f);
  EXPECT_EQ(value_get(doc, "currentx", 0), 0.0f);
  EXPECT_EQ(value_get(doc, "pagewidth", 0), 0.0f);  // listed, but without a value
  EXPECT_EQ(value_get(doc, "resx", -1), 0.0f);
  page_end(doc);
  doc_close(doc);
  doc_delete(doc);
}

}  // namespace
