// Whole documents written through the library: file structure, cross-
// reference table, page tree, and the document lifecycle.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "core_test_util.h"

namespace {

// Formats a value the way the page dictionaries are expected to show it, with at most four
// decimals, so the expected /MediaBox text matches byte for byte.
std::string real_text(double value) {
  char out[32];
  real_format(value, 4, out);
  return out;
}

// Sizes cycle with the page index so that neighbouring pages differ: widths repeat every 9 pages
// and heights every 4, e.g. page 10 is 200 + 1 * 50.25 = 250.25 wide and 300 + 2 * 100.5 = 501
// high.
float page_width(long i) { return 200 + static_cast<float>(i % 9) * 50.25f; }
float page_height(long i) { return 300 + static_cast<float>(i % 4) * 100.5f; }

// Joins times copies of item with commas, e.g. repeat("10", 3) gives "10,10,10"; zero times gives
// an empty string.
std::string repeat(const std::string& item, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += (i ? "," : "") + item;
  return text;
}

// Walks the page tree below node and returns its shape: a leaf is its page
// count, an inner node its kids' shapes in parentheses. Collects the pages
// in order and records structural faults in error.
std::string tree_walk(const ParsedPdf& pdf, long node, long parent, std::vector<long>* pages, std::string* error) {
  auto found = pdf.objects.find(node);
  if (found == pdf.objects.end()) {
    *error += "missing node " + std::to_string(node) + "; ";
    return "?";
  }
  const std::string& text = found->second;
  if (text.find("/Type/Pages\n") == std::string::npos) {
    *error += "node " + std::to_string(node) + " is not /Pages; ";
    return "?";
  }
  // The caller passes 0 as parent for the root, so each deeper node must point back at the node
  // that listed it.
  if (dict_ref(text, "/Parent") != parent) *error += "wrong /Parent in node " + std::to_string(node) + "; ";
  std::vector<long> kids = dict_refs(text, "/Kids");
  // The writer's tree is expected to fan out at most ten ways, so more kids mean the balancing
  // went wrong.
  if (kids.size() > 10) *error += "more than ten kids in node " + std::to_string(node) + "; ";
  long count = dict_int(text, "/Count");

  long sum = 0;
  std::string shape;
  bool leaf = false, inner = false;
  for (long kid : kids) {
    // A kid number with no object gets an empty text, so it takes the inner branch and the
    // recursive call reports it as missing.
    const std::string& kid_text = pdf.objects.count(kid) ? pdf.objects.at(kid) : std::string();
    // The newline after "Page" keeps this from matching "/Type/Pages\n", so leaves and inner nodes
    // are told apart.
    if (kid_text.find("/Type/Page\n") != std::string::npos) {
      leaf = true;
      ++sum;
      pages->push_back(kid);
      if (dict_ref(kid_text, "/Parent") != node) *error += "page with wrong /Parent; ";
    } else {
      inner = true;
      std::string kid_shape = tree_walk(pdf, kid, node, pages, error);
      // An inner kid adds its own /Count, not the pages the recursion found, and the recursion
      // checks that count against its own kids.
      sum += dict_int(pdf.objects.count(kid) ? pdf.objects.at(kid) : std::string(), "/Count");
      shape += (shape.empty() ? "" : ",") + kid_shape;
    }
  }
  if (leaf && inner) *error += "node mixes pages and nodes; ";
  if (sum != count) *error += "/Count of node " + std::to_string(node) + " is not the sum of its kids; ";
  // A leaf shows its /Count, so a ten-page leaf gives "10" and a node over leaves of 10, 10 and 5
  // pages gives "(10,10,5)"; a node with no kids is a leaf, which gives "0".
  return inner ? "(" + shape + ")" : std::to_string(count);
}

// Writes a document of n pages of various sizes, each with a little content.
// Every tenth page starts a chapter bookmark (odd chapters open, even ones
// closed) and every page has a bookmark under its chapter.
void pages_write(const std::string& path, long n) {
  PdfDoc* doc = doc_create();
  // A failing ASSERT returns from this helper only, so the calling test runs on and fails later at
  // the file checks.
  ASSERT_EQ(doc_open_file(doc, path.c_str()), 1);
  // The non-ASCII bytes in these values put the information dictionary through the text-string
  // writer.
  info_set(doc, "Title", "Seiten \xC3\xBC\xC3\xA4 (viele)");
  info_set(doc, "Author", "Ma\xEFtre");
  info_set(doc, "Subject", "page tree");
  info_set(doc, "Company", "Lumetra");
  // Trapped is passed as a string, but the test later expects it written as the name /False.
  info_set(doc, "Trapped", "False");
  int chapter = 0;
  for (long i = 1; i <= n; ++i) {
    page_begin(doc, page_width(i), page_height(i));
    // The save, scale and restore keep each page's graphics state balanced while still putting
    // some operators into its content stream.
    gstate_save(doc);
    coords_scale(doc, 0.5f, 0.25f);
    gstate_restore(doc);
    // Pages 1, 11, 21 and so on start chapter (i - 1) / 10 + 1, and number % 2 opens the odd
    // chapters: page 21 starts chapter 3, which is open, and page 11 starts chapter 2, which is
    // closed.
    if ((i - 1) % 10 == 0) {
      long number = (i - 1) / 10 + 1;
      // chapter holds the handle of the newest chapter, which is the parent of every page bookmark
      // until the next chapter starts.
      chapter = bookmark_add(doc, ("Kapitel " + std::to_string(number)).c_str(), 0, number % 2);
    }
    bookmark_add(doc, ("Seite " + std::to_string(i)).c_str(), chapter, 0);
    page_end(doc);
  }
  doc_close(doc);
  EXPECT_EQ(doc_failed(doc), 0);
  // Pages are flushed as they end and the objects written at close are
  // flushed as the buffer fills: it never grows.
  EXPECT_EQ(doc->stream.end - doc->stream.start, static_cast<long>(PDF_BUFFER_INITIAL));
  doc_delete(doc);
}

// Each parameter pairs a page count with the shape tree_walk must return for it.
class PageTreeTest : public ::testing::TestWithParam<std::pair<long, std::string>> {};

TEST_P(PageTreeTest, ValidFileWithBalancedTree) {
  const long n = GetParam().first;
  TempDir dir;
  std::string path = dir.file("pages.pdf");
  pages_write(path, n);

  std::string check;
  EXPECT_TRUE(qpdf_check_clean(path, &check)) << check;

  ParsedPdf pdf = pdf_parse_file(path);
  ASSERT_EQ(pdf.error, "");
  // The file starts with the version line and a second comment line, 33 bytes in all.
  EXPECT_EQ(pdf.bytes.compare(0, 33, "%PDF-1.3\n%Lumetra PDF engine 1.0\n"), 0);
  // /Size also counts object 0, which is never a parsed object, so it is one more than the objects
  // found.
  EXPECT_EQ(pdf.size, static_cast<long>(pdf.objects.size()) + 1);
  EXPECT_EQ(dict_ref(pdf.trailer, "/Root"), 2);
  EXPECT_EQ(dict_ref(pdf.trailer, "/Info"), 3);
  // The ID array is two hex strings of 32 digits: "/ID[<" is 5 bytes, so the first string starts
  // at id + 5, the "><" at id + 5 + 32 = id + 37, and the second string at id + 39.
  size_t id = pdf.trailer.find("/ID[<");
  ASSERT_NE(id, std::string::npos);
  std::string first = pdf.trailer.substr(id + 5, 32), second = pdf.trailer.substr(id + 39, 32);
  EXPECT_EQ(first.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(first, second);
  EXPECT_EQ(pdf.trailer.compare(id + 37, 2, "><"), 0);

  const std::string& catalog = pdf.objects[2];
  EXPECT_NE(catalog.find("/Type/Catalog\n"), std::string::npos);
  EXPECT_NE(catalog.find("/PageMode/UseOutlines\n"), std::string::npos);
  long root = dict_ref(catalog, "/Pages");
  // Up to ten pages fit in one node, which is object 1 and also the root; a larger tree gets a
  // root written later.
  if (n <= 10) {
    EXPECT_EQ(root, 1);
  }

  std::vector<long> pages;
  std::string error;
  std::string shape = tree_walk(pdf, root, 0, &pages, &error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(shape, GetParam().second);
  // The root is the only node without a parent.
  EXPECT_FALSE(has_key(pdf.objects[root], "/Parent"));

  // Outline: chapters at the top, open ones show their pages.
  long root_outline = dict_ref(catalog, "/Outlines");
  // chapters rounds n / 10 up, e.g. 25 pages give 3, and visible starts with one entry for each
  // chapter at the top level.
  long chapters = (n + 9) / 10, visible = chapters;
  long item = dict_ref(pdf.objects[root_outline], "/First");
  for (long c = 1; c <= chapters; ++c) {
    // The last chapter may be short: for n = 25 and c = 3 it gets min(10, 25 - 20) = 5 pages.
    long pages_in = std::min(10L, n - (c - 1) * 10);
    // An open chapter adds its pages to the visible count and shows a positive /Count, a closed
    // one shows a negative one: for 25 pages, chapters 1 and 3 are open, so the root counts 3 + 10
    // + 5 = 18 and chapter 2 shows -10.
    if (c % 2) visible += pages_in;
    EXPECT_EQ(dict_int(pdf.objects[item], "/Count"), c % 2 ? pages_in : -pages_in) << pdf.objects[item];
    item = dict_ref(pdf.objects[item], "/Next");
  }
  // The last chapter has no /Next, which reads as 0.
  EXPECT_EQ(item, 0);
  EXPECT_EQ(dict_int(pdf.objects[root_outline], "/Count"), visible);
  EXPECT_NE(pdf.objects[3].find("/Trapped /False\n"), std::string::npos);
  EXPECT_NE(pdf.objects[3].find("/Company (Lumetra)\n"), std::string::npos);

  // The first leaf is object 1; the root of a larger tree is written last.
  if (n > 10) {
    // Every other Pages node must appear in the file before the root's text.
    for (const auto& [number, text] : pdf.objects)
      if (number != root && text.find("/Type/Pages\n") != std::string::npos) {
        EXPECT_LT(pdf.bytes.find(text), pdf.bytes.find(pdf.objects[root]));
      }
    // The first leaf keeps object number 1 even when it is no longer the root.
    EXPECT_EQ(dict_ref(pdf.objects[pages[0]], "/Parent"), 1);
  }

  // Pages in the order they were made, each with its own size.
  ASSERT_EQ(static_cast<long>(pages.size()), n);
  for (long i = 1; i <= n; ++i) {
    const std::string& page = pdf.objects[pages[static_cast<size_t>(i - 1)]];
    // E.g. page 2 is 200 + 2 * 50.25 = 300.5 wide and 300 + 2 * 100.5 = 501 high, giving
    // "/MediaBox[0 0 300.5 501]".
    std::string box = "/MediaBox[0 0 " + real_text(page_width(i)) + " " + real_text(page_height(i)) + "]\n";
    ASSERT_NE(page.find(box), std::string::npos) << "page " << i << ": " << page;
    // Nothing splits the content here, so each page has exactly one content stream.
    EXPECT_EQ(dict_refs(page, "/Contents").size(), 1u);
    if (i > 1) {
      // Page object numbers rise in the order the pages were made.
      EXPECT_GT(pages[static_cast<size_t>(i - 1)], pages[static_cast<size_t>(i - 2)]);
    }
  }
}

// A node of ten full leaves, "(10,10,10,10,10,10,10,10,10,10)".
const std::string node100 = "(" + repeat("10", 10) + ")";
// 1001 pages need three levels: a root over a node of ten hundred-page nodes and over a one-page
// leaf. The test names come out as "1001_pages" and so on.
INSTANTIATE_TEST_SUITE_P(PageCounts, PageTreeTest,
                         ::testing::Values(std::make_pair(1L, std::string("1")), std::make_pair(10L, std::string("10")),
                                           std::make_pair(11L, std::string("(10,1)")),
                                           std::make_pair(25L, std::string("(10,10,5)")), std::make_pair(100L, node100),
                                           std::make_pair(101L, "(" + node100 + ",1)"),
                                           std::make_pair(1001L, "((" + repeat(node100, 10) + "),1)")),
                         [](const auto& param_info) { return std::to_string(param_info.param.first) + "_pages"; });

TEST(Document, OnePageObjectLayout) {
  TempDir dir;
  std::string path = dir.file("one.pdf");
  PdfDoc* doc = doc_create();
  ASSERT_EQ(doc_open_file(doc, path.c_str()), 1);
  // Whole sizes are written without decimals, as the expected /MediaBox shows.
  page_begin(doc, 612, 792);
  page_end(doc);
  doc_close(doc);
  doc_delete(doc);

  ParsedPdf pdf = pdf_parse_file(path);
  ASSERT_EQ(pdf.error, "");
  // 1 page tree, 2 catalog, 3 information, then page, content, length, resources.
  EXPECT_EQ(pdf.size, 8);
  EXPECT_EQ(pdf.objects[4],
            "4 0 obj\n<</Type/Page\n/Parent 1 0 R\n/Resources 7 0 R\n/MediaBox[0 0 612 792]\n/Contents[5 0 R "
            "]\n>>\nendobj\n");
  // The /Kids list ends with a newline before its closing bracket.
  EXPECT_EQ(pdf.objects[1], "1 0 obj\n<</Type/Pages\n/Count 1\n/Kids[4 0 R\n]>>\nendobj\n");
  EXPECT_EQ(pdf.objects[2], "2 0 obj\n<</Type/Catalog\n/Pages 1 0 R\n>>\nendobj\n");
  // With no fonts or images the resources hold only the /PDF procedure set.
  EXPECT_EQ(pdf.objects[7], "7 0 obj\n<</ProcSet[/PDF ]\n>>\nendobj\n");
  // The stream's /Length refers to object 6 instead of holding the byte count directly.
  EXPECT_EQ(pdf.objects[5].rfind("5 0 obj\n<</Length 6 0 R\n/Filter/FlateDecode\n>>\nstream\n", 0), 0u);
  // Nothing outside stream data is followed by a blank line.
  size_t stream_end = pdf.bytes.find("endstream\n");
  // The search starts after the only stream, since compressed data before it may contain any
  // bytes.
  EXPECT_EQ(pdf.bytes.find("\n\n", stream_end), std::string::npos);
}

TEST(Document, EmptyDocumentIsReportedAndCompleted) {
  TempDir dir;
  std::string path = dir.file("empty.pdf");
  ErrorRecorder errors;
  PdfDoc* doc = doc_create_recording(&errors);
  ASSERT_EQ(doc_open_file(doc, path.c_str()), 1);
  doc_close(doc);
  doc_delete(doc);
  // Closing a document with no pages is reported, yet the file is still finished with an empty
  // page tree.
  EXPECT_TRUE(errors.has(PDF_ERR_SCOPE, "Empty document"));

  ParsedPdf pdf = pdf_parse_file(path);
  ASSERT_EQ(pdf.error, "");
  EXPECT_EQ(pdf.objects[1], "1 0 obj\n<</Type/Pages\n/Count 0\n/Kids[]>>\nendobj\n");
}

TEST(Document, UnwrittenObjectBecomesNullObject) {
  TempDir dir;
  std::string path = dir.file("unwritten.pdf");
  ErrorRecorder errors;
  PdfDoc* doc = doc_create_recording(&errors);
  ASSERT_EQ(doc_open_file(doc, path.c_str()), 1);
  // The number is allocated but never written, so at close it is named in a warning and written as
  // a null object, which keeps the cross-reference table complete.
  long number = obj_alloc(doc);
  page_begin(doc, 100, 100);
  page_end(doc);
  doc_close(doc);
  doc_delete(doc);
  EXPECT_TRUE(errors.has(PDF_ERR_WARNING, std::to_string(number)));

  ParsedPdf pdf = pdf_parse_file(path);
  ASSERT_EQ(pdf.error, "");
  EXPECT_EQ(pdf.objects[number], std::to_string(number) + " 0 obj\nnull\nendobj\n");
  std::string check;
  EXPECT_TRUE(qpdf_check_clean(path, &check)) << check;
}

TEST(Document, ReopenedHandleWritesIndependentFiles) {
  TempDir dir;
  PdfDoc* doc = doc_create();
  // One handle writes two files in turn: 3 pages, then 6, and round 2 must not carry over round
  // 1's title.
  for (int round = 1; round <= 2; ++round) {
    std::string path = dir.file("round" + std::to_string(round) + ".pdf");
    ASSERT_EQ(doc_open_file(doc, path.c_str()), 1);
    info_set(doc, "Title", round == 1 ? "AlphaTitle" : "BetaTitle");
    for (int i = 0; i < round * 3; ++i) {
      page_begin(doc, 300, 400);
      bookmark_add(doc, "B", 0, 0);
      page_end(doc);
    }
    doc_close(doc);
    ParsedPdf pdf = pdf_parse_file(path);
    ASSERT_EQ(pdf.error, "");
    EXPECT_EQ(dict_int(pdf.objects[1], "/Count"), round * 3);
    EXPECT_EQ(pdf.bytes.find(round == 1 ? "BetaTitle" : "AlphaTitle"), std::string::npos);
    EXPECT_NE(pdf.bytes.find(round == 1 ? "AlphaTitle" : "BetaTitle"), std::string::npos);
    std::string check;
    EXPECT_TRUE(qpdf_check_clean(path, &check)) << check;
  }
  doc_delete(doc);
}

TEST(Document, DeleteWithoutCloseKeepsWholePagesOnly) {
  TempDir dir;
  std::string path = dir.file("abandoned.pdf");
  PdfDoc* doc = doc_create();
  ASSERT_EQ(doc_open_file(doc, path.c_str()), 1);
  for (int i = 0; i < 3; ++i) {
    page_begin(doc, 200, 200);
    page_end(doc);
  }
  page_begin(doc, 200, 200);  // never ended
  // Deleting with a page still open writes neither that page, nor a cross-reference table, nor a
  // trailer.
  doc_delete(doc);

  std::string bytes = file_read(path);
  EXPECT_EQ(bytes.rfind("%PDF-1.3\n", 0), 0u);
  EXPECT_EQ(bytes.find("xref"), std::string::npos);
  EXPECT_EQ(bytes.find("trailer"), std::string::npos);
  // Three complete pages, and the file ends after the third one's resources.
  size_t pages = 0;
  // at is moved past each match so the same match is not counted twice.
  for (size_t at = 0; (at = bytes.find("/Type/Page\n", at)) != std::string::npos; ++at) ++pages;
  EXPECT_EQ(pages, 3u);
  // The last 10 bytes close the third page's resources dictionary.
  EXPECT_EQ(bytes.substr(bytes.size() - 10), ">>\nendobj\n");
}

TEST(Document, InMemoryOutput) {
  // A null path and an empty path both send the output to memory, and both give the same eight
  // objects as a file would.
  for (const char* path : {static_cast<const char*>(nullptr), ""}) {
    PdfDoc* doc = doc_create();
    ASSERT_EQ(doc_open_file(doc, path), 1);
    page_begin(doc, 612, 792);
    page_end(doc);
    doc_close(doc);
    ParsedPdf pdf = pdf_parse(memory_output(doc));
    EXPECT_EQ(pdf.error, "");
    EXPECT_EQ(pdf.size, 8);
    doc_delete(doc);
  }
}

TEST(Document, StandardOutputStaysOpen) {
  TempDir dir;
  std::string path = dir.file("stdout.pdf");
  // Flushing before fork keeps bytes still in the stdout buffer from being written by both
  // processes.
  std::fflush(stdout);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The exit codes 2 and 3 tell which step of the child failed; _exit leaves without running the
    // test framework's exit handlers in the child.
    if (!std::freopen(path.c_str(), "wb", stdout)) _exit(2);
    PdfDoc* doc = doc_create();
    if (doc_open_file(doc, "-") != 1) _exit(3);
    page_begin(doc, 612, 792);
    page_end(doc);
    doc_close(doc);
    doc_delete(doc);
    // Standard output is still usable after the document is closed.
    std::fputs("after", stdout);
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::string bytes = file_read(path);
  ASSERT_GE(bytes.size(), 5u);
  // The 11 bytes are the file's "%%EOF\n" followed by the "after" the child wrote.
  EXPECT_EQ(bytes.substr(bytes.size() - 11), "%%EOF\nafter");
  // Cutting off the 5 bytes of "after" leaves the document alone to parse.
  EXPECT_EQ(pdf_parse(bytes.substr(0, bytes.size() - 5)).error, "");
}

TEST(Document, OpenFailsForUnwritablePath) {
  TempDir dir;
  PdfDoc* doc = doc_create();
  // The folder does not exist, so opening fails with -1.
  EXPECT_EQ(doc_open_file(doc, dir.file("missing/dir/out.pdf").c_str()), -1);
  // The handle is still usable.
  EXPECT_EQ(doc_open_file(doc, dir.file("ok.pdf").c_str()), 1);
  page_begin(doc, 100, 100);
  page_end(doc);
  doc_close(doc);
  doc_delete(doc);
  EXPECT_EQ(pdf_parse_file(dir.file("ok.pdf")).error, "");
  // A null handle also gives -1.
  EXPECT_EQ(doc_open_file(nullptr, "x.pdf"), -1);
  // A file that is not a PDF cannot be appended to.
  std::string text = dir.file("note.pdf");
  std::FILE* f = std::fopen(text.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("not a PDF\n", f);
  std::fclose(f);
  PdfDoc* other = doc_create();
  EXPECT_EQ(doc_open_append(other, text.c_str(), 1), -1);
  doc_delete(other);
}

TEST(Document, OperationsInTheWrongScopeAreReportedAndSkipped) {
  TempDir dir;
  std::string path = dir.file("scope.pdf");
  ErrorRecorder errors;
  PdfDoc* doc = doc_create_recording(&errors);
  // Before any file is open the scope is named "object", and once open it is "document", as the
  // reports below show.
  page_begin(doc, 100, 100);  // not open yet
  EXPECT_TRUE(errors.has(PDF_ERR_SCOPE, "page_begin object"));
  ASSERT_EQ(doc_open_file(doc, path.c_str()), 1);
  // A second open while a document is open fails.
  EXPECT_EQ(doc_open_file(doc, path.c_str()), -1);  // already open
  page_end(doc);
  gstate_save(doc);
  EXPECT_TRUE(errors.has(PDF_ERR_SCOPE, "page_end document"));
  EXPECT_TRUE(errors.has(PDF_ERR_SCOPE, "gstate_save document"));
  // Outside a page, bookmark_add returns 0.
  EXPECT_EQ(bookmark_add(doc, "x", 0, 0), 0);

  // A zero width counts as one argument error, but the page is still made, with the /MediaBox[0 0
  // 0 792] checked below.
  page_begin(doc, 0, 792);  // reported, made anyway
  EXPECT_EQ(errors.count(PDF_ERR_ARGUMENT), 1);
  // A page inside a page is reported and skipped, so the file ends up with two pages.
  page_begin(doc, 100, 100);
  EXPECT_TRUE(errors.has(PDF_ERR_SCOPE, "page_begin page"));
  page_end(doc);
  // Four decimals round this width to 2, as the /MediaBox checked below shows.
  page_begin(doc, 2.000001f, 792);  // below the smallest page size
  // Closing with a page open finishes the page first.
  doc_close(doc);
  doc_delete(doc);
  EXPECT_TRUE(errors.has(PDF_ERR_SCOPE, "doc_close page"));

  ParsedPdf pdf = pdf_parse_file(path);
  ASSERT_EQ(pdf.error, "");
  EXPECT_EQ(dict_int(pdf.objects[1], "/Count"), 2);
  EXPECT_NE(pdf.bytes.find("/MediaBox[0 0 0 792]"), std::string::npos);
  EXPECT_NE(pdf.bytes.find("/MediaBox[0 0 2 792]"), std::string::npos);
  // The save at document scope wrote nothing, so no page content holds a "q" line.
  EXPECT_EQ(pdf.bytes.find("q\n"), std::string::npos);
  std::string check;
  EXPECT_TRUE(qpdf_check_clean(path, &check)) << check;
}

TEST(Document, InvalidHandlesAreIgnored) {
  doc_delete(nullptr);
  // A zero-initialized PdfDoc stands for a handle that doc_create never made, and calls on it or
  // on nullptr must return without doing anything.
  PdfDoc dead{};
  doc_delete(&dead);
  page_begin(&dead, 1, 1);
  doc_close(nullptr);
  EXPECT_EQ(bookmark_add(nullptr, "x", 0, 0), 0);
  EXPECT_EQ(doc_failed(nullptr), 0);
}

}  // namespace

namespace {

// Argument and state faults reach the error handler with a text that names
// them, never a blank one.
TEST(Document, ErrorReportsNameTheFault) {
  ErrorRecorder errors;
  PdfDoc* doc = doc_create_recording(&errors);
  // A null path keeps the output in memory.
  ASSERT_EQ(doc_open_file(doc, nullptr), 1);
  page_begin(doc, 100, 100);
  EXPECT_EQ(font_find(doc, "", "winansi", 0), -1);
  text_show_at(doc, "no font yet", 10, 10);
  int font = font_find(doc, "Helvetica", "winansi", 0);
  ASSERT_GE(font, 0);
  font_set(doc, font, 0);
  EXPECT_EQ(bookmark_add(doc, nullptr, 0, 0), 0);
  value_get(doc, "", 0);
  page_end(doc);
  doc_close(doc);
  doc_delete(doc);  // the in-memory output was never taken

  const std::pair<int, const char*> expected[] = {
      {PDF_ERR_ARGUMENT, "font_find: no font name"},
      {PDF_ERR_SCOPE, "text_show: no font set"},
      {PDF_ERR_ARGUMENT, "font_set: font size 0"},
      {PDF_ERR_ARGUMENT, "bookmark_add: no title"},
      {PDF_ERR_ARGUMENT, "value_get: no name"},
      {PDF_ERR_SCOPE, "doc_delete: output kept in memory was never taken"},
  };
  for (const auto& [error_class, text] : expected) EXPECT_TRUE(errors.has(error_class, text)) << text;
  // Each report's text has at least one character other than a space.
  for (const auto& report : errors.reports) EXPECT_NE(report.second.find_first_not_of(' '), std::string::npos);
}

}  // namespace
