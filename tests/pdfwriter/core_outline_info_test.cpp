// Bookmarks and document information, read back with our own reader and
// with real PDF readers.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "core_test_util.h"

namespace {

// "Key:   value" lines of pdfinfo, in UTF-8.
std::map<std::string, std::string> pdfinfo_read(const std::string& path) {
  std::string text;
  // The "-custom" option makes pdfinfo list keys beyond the standard ones, and the Company and
  // Mood checks depend on that.
  test_support::run({"pdfinfo", "-enc", "UTF-8", "-custom", path}, &text);
  std::map<std::string, std::string> fields;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // Only the first colon splits the line, so a value may contain colons; lines without one are
    // skipped.
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    size_t value = line.find_first_not_of(' ', colon + 1);
    // Spaces after the colon are dropped, so "Title:   x" maps Title to "x"; a key with nothing
    // after it maps to "".
    fields[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
  }
  return fields;
}

// parent is the index an earlier bookmark_add returned, or 0 for top level; open decides the sign
// of the item's /Count.
struct Bookmark {
  const char* title;
  int parent;
  int open;
  int page;  // page on which it is added
};

// Builds a three-level tree across four pages, then checks every link, count and destination in
// the written objects.
TEST(Outline, NestedOpenAndClosedItems) {
  TempDir dir;
  std::string path = dir.file("outline.pdf");
  // Index: 1 A, 2 A1, 3 A2 (closed), 4 A2a, 5 B (closed), 6 B1, 7 B1x, 8 C.
  const Bookmark marks[] = {
      {"Kapitel \xC3\x84 (eins)", 0, 1, 1},
      {"A1", 1, 0, 1},
      {"A2", 1, 0, 2},
      {"A2a", 3, 1, 2},
      {"B", 0, 0, 3},
      {"B1", 5, 1, 3},
      {"B1x", 6, 0, 4},
      {"Caf\xE9", 0, 1, 4},
  };
  ErrorRecorder errors;
  PdfDoc* doc = doc_create_recording(&errors);
  ASSERT_EQ(doc_open_file(doc, path.c_str()), 1);
  int page = 0, index = 0;
  for (const Bookmark& mark : marks) {
    // Pages are begun lazily, so each bookmark is added while its own page is current; page 0
    // means none is open yet, so nothing needs ending.
    while (page < mark.page) {
      if (page) page_end(doc);
      page_begin(doc, 500, 500);
      ++page;
    }
    // Indices are consecutive from 1, and the parent fields in marks rely on them.
    EXPECT_EQ(bookmark_add(doc, mark.title, mark.parent, mark.open), ++index);
  }
  // Refused: a parent that does not exist, a null title.
  EXPECT_EQ(bookmark_add(doc, "orphan", 9, 0), 0);
  // A negative parent is refused like the missing parent 9, and each refusal returns 0 and adds
  // one argument report.
  EXPECT_EQ(bookmark_add(doc, "negative", -1, 0), 0);
  EXPECT_EQ(bookmark_add(doc, nullptr, 0, 0), 0);
  EXPECT_EQ(errors.count(PDF_ERR_ARGUMENT), 3);
  // This ends page 4, the one still open after the loop.
  page_end(doc);
  doc_close(doc);
  doc_delete(doc);

  std::string check;
  EXPECT_TRUE(qpdf_check_clean(path, &check)) << check;
  ParsedPdf pdf = pdf_parse_file(path);
  ASSERT_EQ(pdf.error, "");
  // Object 2 is the catalog and object 1 the page tree; the page mode appears only when there are
  // bookmarks, unlike in NoBookmarksNoOutline.
  EXPECT_NE(pdf.objects[2].find("/PageMode/UseOutlines\n"), std::string::npos);
  long root = dict_ref(pdf.objects[2], "/Outlines");
  ASSERT_NE(root, 0);
  std::vector<long> pages = dict_refs(pdf.objects[1], "/Kids");
  ASSERT_EQ(pages.size(), 4u);

  // Item object numbers in the order the items were added, found through the tree.
  const std::string& root_text = pdf.objects[root];
  // 5 visible items: the top-level A, B and C plus A's children A1 and A2; the closed A2 hides A2a
  // and the closed B hides B1 and B1x.
  EXPECT_EQ(dict_int(root_text, "/Count"), 5);
  // This is indexed by add order 1 to 8; slot 0 stays unused.
  std::vector<long> item(9, 0);
  // The items are found only by following First, Next and Last links, so a broken link shows up as
  // a wrong number below.
  item[1] = dict_ref(root_text, "/First");
  item[5] = dict_ref(pdf.objects[item[1]], "/Next");
  item[8] = dict_ref(pdf.objects[item[5]], "/Next");
  EXPECT_EQ(dict_ref(root_text, "/Last"), item[8]);
  item[2] = dict_ref(pdf.objects[item[1]], "/First");
  item[3] = dict_ref(pdf.objects[item[1]], "/Last");
  item[4] = dict_ref(pdf.objects[item[3]], "/First");
  item[6] = dict_ref(pdf.objects[item[5]], "/First");
  item[7] = dict_ref(pdf.objects[item[6]], "/First");

  // A closed item gets minus the items that opening it would show: B gets -2 (B1 and, since B1 is
  // open, B1x); A2 gets -1. Leaves have no /Count.
  const struct {
    int index;
    long parent;
    long prev, next;
    long count;  // -999999: no /Count
  } expected[] = {
      {1, root, 0, item[5], 2},    {2, item[1], 0, item[3], -999999}, {3, item[1], item[2], 0, -1},
      {4, item[3], 0, 0, -999999}, {5, root, item[1], item[8], -2},   {6, item[5], 0, 0, 1},
      {7, item[6], 0, 0, -999999}, {8, root, item[5], 0, -999999},
  };
  for (const auto& e : expected) {
    const std::string& text = pdf.objects[item[static_cast<size_t>(e.index)]];
    SCOPED_TRACE(text);
    EXPECT_EQ(dict_ref(text, "/Parent"), e.parent);
    EXPECT_EQ(dict_ref(text, "/Prev"), e.prev);
    EXPECT_EQ(dict_ref(text, "/Next"), e.next);
    EXPECT_EQ(dict_int(text, "/Count"), e.count);
    // marks is 0-based and pages is 0-based, while e.index and page are 1-based.
    long dest_page = pages[static_cast<size_t>(marks[e.index - 1].page - 1)];
    // The destination text is matched byte for byte, newline included.
    EXPECT_NE(text.find("/Dest[" + std::to_string(dest_page) + " 0 R/XYZ null null 0]\n"), std::string::npos);
  }
  // Items are numbered among the pages they point to.
  EXPECT_LT(item[1], pages[1]);
  EXPECT_GT(item[8], pages[3]);

  // A real reader decodes the titles.
  std::string json;
  // The first expected title is the same bytes that were passed in. The expected last title
  // differs from the bytes passed in, so the writer re-encodes that title.
  test_support::run({"qpdf", "--json=2", "--json-key=outlines", path}, &json);
  EXPECT_NE(json.find("\"title\": \"Kapitel \xC3\x84 (eins)\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"title\": \"Caf\xC3\xA9\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"title\": \"B1x\""), std::string::npos);
}

TEST(Outline, NoBookmarksNoOutline) {
  PdfDoc* doc = doc_create();
  ASSERT_EQ(doc_open_file(doc, nullptr), 1);
  page_begin(doc, 100, 100);
  page_end(doc);
  doc_close(doc);
  // The output must be taken before doc_delete, since it reads the document's own buffer.
  ParsedPdf pdf = pdf_parse(memory_output(doc));
  doc_delete(doc);
  ASSERT_EQ(pdf.error, "");
  // Without bookmarks the catalog holds nothing but its type and the page tree.
  EXPECT_EQ(pdf.objects[2], "2 0 obj\n<</Type/Catalog\n/Pages 1 0 R\n>>\nendobj\n");
}

TEST(Info, EntriesAreWrittenAndReadBack) {
  TempDir dir;
  std::string path = dir.file("info.pdf");
  ErrorRecorder errors;
  PdfDoc* doc = doc_create_recording(&errors);
  ASSERT_EQ(doc_open_file(doc, path.c_str()), 1);
  info_set(doc, "Title", "first");
  // The second Title replaces "first", which never reaches the file.
  info_set(doc, "Title",
           "Gr\xC3\xBC\xC3\x9F"
           "e (x) \\ \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80");
  // pdfinfo later reports this value as different bytes, in UTF-8.
  info_set(doc, "Author", "Caf\xE9 \x80 na\xEFve");  // Windows-1252
  info_set(doc, "Subject", "Subject text");
  info_set(doc, "Keywords", "a, b");
  info_set(doc, "Creator", "creator");
  info_set(doc, "Producer", "producer");
  info_set(doc, "Company", "X");
  info_set(doc, "Trapped", "True");
  // Setting a custom key twice keeps only the later value.
  info_set(doc, "Company", "Y");  // replaces X
  EXPECT_TRUE(errors.reports.empty());

  // These four calls give the four warnings: caller dates are ignored (1999 never appears, as
  // checked at the end), and so are an empty key and a null value.
  info_set(doc, "CreationDate", "D:19990101000000");
  info_set(doc, "ModDate", "D:19990101000000");
  info_set(doc, "", "value");
  info_set(doc, "Key", nullptr);
  EXPECT_EQ(errors.count(PDF_ERR_WARNING), 4);
  // Keys containing a blank or a slash are refused outright and never written.
  info_set(doc, "Bad Key", "v");
  info_set(doc, "Bad/Key", "v");
  EXPECT_EQ(errors.count(PDF_ERR_ARGUMENT), 2);

  page_begin(doc, 612, 792);
  // info_set is also accepted while a page is open.
  info_set(doc, "Mood", "page scope is fine");
  page_end(doc);
  doc_close(doc);
  doc_delete(doc);

  std::string check;
  EXPECT_TRUE(qpdf_check_clean(path, &check)) << check;
  auto fields = pdfinfo_read(path);
  EXPECT_EQ(fields["Title"],
            "Gr\xC3\xBC\xC3\x9F"
            "e (x) \\ \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80");
  EXPECT_EQ(fields["Author"], "Caf\xC3\xA9 \xE2\x82\xAC na\xC3\xAFve");
  EXPECT_EQ(fields["Subject"], "Subject text");
  EXPECT_EQ(fields["Keywords"], "a, b");
  EXPECT_EQ(fields["Creator"], "creator");
  EXPECT_EQ(fields["Producer"], "producer");
  EXPECT_EQ(fields["Company"], "Y");
  EXPECT_EQ(fields["Mood"], "page scope is fine");
  EXPECT_EQ(fields.count("Bad Key"), 0u);

  ParsedPdf pdf = pdf_parse_file(path);
  ASSERT_EQ(pdf.error, "");
  // The information dictionary is object 3.
  const std::string& info = pdf.objects[3];
  EXPECT_NE(info.find("/Company (Y)\n"), std::string::npos);
  // Trapped is written as a name, not a string.
  EXPECT_NE(info.find("/Trapped /True\n"), std::string::npos);
  EXPECT_EQ(info.find("Bad"), std::string::npos);
  // Standard keys first in their order, then further keys, the dates, Producer last.
  size_t keywords = info.find("/Keywords "), subject = info.find("/Subject "), title = info.find("/Title ");
  size_t creator = info.find("/Creator "), author = info.find("/Author "), trapped = info.find("/Trapped ");
  size_t created = info.find("/CreationDate (D:"), modified = info.find("/ModDate (D:");
  size_t producer = info.find("/Producer ");
  EXPECT_LT(keywords, subject);
  EXPECT_LT(subject, title);
  EXPECT_LT(title, creator);
  EXPECT_LT(creator, author);
  EXPECT_LT(author, trapped);
  EXPECT_LT(trapped, created);
  EXPECT_LT(modified, producer);
  // 17 skips "/CreationDate (D:" and 12 below skips "/ModDate (D:". The 15 characters are 14
  // digits and then a non-digit.
  std::string date = info.substr(created + 17, 15);
  EXPECT_EQ(date.find_first_not_of("0123456789"), 14u);
  // Both dates are identical, including the character that follows them.
  EXPECT_EQ(info.substr(modified + 12, 15), date);
  EXPECT_EQ(info.find("1999"), std::string::npos);
}

TEST(Info, UnusualTrappedValueIsReportedButKept) {
  ErrorRecorder errors;
  PdfDoc* doc = doc_create_recording(&errors);
  ASSERT_EQ(doc_open_file(doc, nullptr), 1);
  info_set(doc, "Trapped", "Maybe");
  EXPECT_EQ(errors.count(PDF_ERR_SCOPE), 1);
  page_begin(doc, 100, 100);
  page_end(doc);
  doc_close(doc);
  ParsedPdf pdf = pdf_parse(memory_output(doc));
  doc_delete(doc);
  EXPECT_NE(pdf.objects[3].find("/Trapped /Maybe\n"), std::string::npos);
}

}  // namespace
