// The whole-file reader on hand-made files: what it accepts, what it
// refuses, and how incremental updates and free entries are read.
#include <gtest/gtest.h>

#include <string>

#include "crypt/pdf_document.h"
#include "test_support.h"

namespace {

using crypt_test::minimal_pdf;
using cryvelt::PdfDocument;
using cryvelt::Status;

// Parses into doc when one is given, else into a local copy, so cases that check only the status
// need no document.
Status parse(const std::string& data, PdfDocument* doc = nullptr) {
  PdfDocument local;
  return cryvelt::pdf_parse(data, doc ? doc : &local);
}

std::string replace(std::string s, const std::string& from, const std::string& to) {
  size_t at = s.find(from);
  // Only the first match is replaced; when from is missing, s comes back unchanged.
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

// Replaces the number after "startxref" (keeps the file's other offsets).
std::string with_startxref(const std::string& pdf, const std::string& value) {
  // The +10 skips "startxref\n" in the last occurrence; the value runs to the next newline.
  size_t at = pdf.rfind("startxref\n") + 10;
  size_t end = pdf.find('\n', at);
  return pdf.substr(0, at) + value + pdf.substr(end);
}

TEST(Reader, ReadsObjectsAndTrailer) {
  PdfDocument doc;
  ASSERT_EQ(parse(minimal_pdf("1.5"), &doc), Status::ok);
  EXPECT_DOUBLE_EQ(doc.version, 1.5);
  // /Size 7 gives seven slots; slot 0 is the free-list head and stays empty.
  ASSERT_EQ(doc.objects.size(), 7u);
  EXPECT_EQ(doc.root, 1);
  EXPECT_EQ(doc.info, 6);
  EXPECT_FALSE(doc.encrypted);
  EXPECT_TRUE(doc.objects[0].text.empty());
  EXPECT_EQ(doc.objects[1].text, "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj");
  EXPECT_EQ(doc.objects[4].text.substr(0, 7), "4 0 obj");
  // Stream objects keep their whole text, from the header through "endstream\nendobj".
  EXPECT_EQ(doc.objects[4].text.substr(doc.objects[4].text.size() - 16), "endstream\nendobj");
}

TEST(Reader, AnyVersionOfAReadableFileIsAccepted) {
  for (const char* version : {"1.0", "1.6", "1.7", "2.0"}) {
    PdfDocument doc;
    ASSERT_EQ(parse(minimal_pdf(version), &doc), Status::ok) << version;
    EXPECT_DOUBLE_EQ(doc.version, std::stod(version)) << version;
  }
}

TEST(Reader, Refusals) {
  const std::string good = minimal_pdf();
  // The +9 skips "xref\n0 7\n". One 20-byte entry further lies the 10-digit offset field of object
  // 1.
  size_t xref = good.find("xref\n");
  // Object 1's entry pointing at object 2.
  std::string misplaced = good;
  char offset[16];
  // %010zu zero-pads the offset to the entry's 10-digit width.
  snprintf(offset, sizeof offset, "%010zu", good.find("2 0 obj"));
  misplaced.replace(xref + 9 + 20, 10, offset);
  struct Case {
    const char* name;
    std::string data;
    Status expected;
  } cases[] = {
      {"empty", "", Status::not_pdf},
      {"no header", good.substr(1), Status::not_pdf},
      {"version 0.9", minimal_pdf("0.9"), Status::unsupported_version},
      {"version text", minimal_pdf("x.y"), Status::unsupported_version},
      {"no %%EOF", replace(good, "%%EOF", "%%EOX"), Status::no_trailer},
      {"no startxref", replace(good, "startxref", "startxrex"), Status::no_trailer},
      {"startxref past the end", with_startxref(good, "99999999"), Status::malformed},
      {"startxref at an object", with_startxref(good, std::to_string(good.find("1 0 obj"))), Status::malformed},
      {"startxref at garbage", with_startxref(good, "3"), Status::malformed},
      {"entry past the end", replace(good, "0000000015 00000 n", "0009999999 00000 n"), Status::malformed},
      {"entry at the wrong object", misplaced, Status::malformed},
      {"generation too large", replace(good, "00000 n", "99999 n"), Status::malformed},
      {"huge subsection", replace(good, "xref\n0 7", "xref\n0 4000000000"), Status::malformed},
      {"huge first number", replace(good, "xref\n0 7", "xref\n8000000 7"), Status::malformed},
      {"huge /Size", replace(good, "/Size 7", "/Size 8000000"), Status::malformed},
      {"negative /Size", replace(good, "/Size 7", "/Size -7"), Status::malformed},
      {"no /Root", replace(good, "/Root 1 0 R", ""), Status::malformed},
      {"/Root not in the file", replace(good, "/Root 1 0 R", "/Root 99 0 R"), Status::malformed},
      {"/Prev to itself", replace(good, "/Size 7", "/Size 7 /Prev " + std::to_string(xref)), Status::malformed},
      {"/Prev past the end", replace(good, "/Size 7", "/Size 7 /Prev 99999999"), Status::malformed},
      {"hybrid file without its stream", replace(good, "/Size 7", "/Size 7 /XRefStm 20"), Status::malformed},
      {"no endobj", replace(good, "/Producer (crypt tests) >>\nendobj", "/Producer (crypt tests) >>\n"),
       Status::malformed},
  };
  // Each case parses into a throwaway document, so one case cannot affect the next.
  for (auto& c : cases) EXPECT_EQ(parse(c.data), c.expected) << c.name;
}

TEST(Reader, NullEncryptIsNotEncryptedAndEncryptIsRecognised) {
  PdfDocument doc;
  // /Encrypt null counts as no encryption.
  ASSERT_EQ(parse(replace(minimal_pdf(), "/Size 7", "/Size 7 /Encrypt null"), &doc), Status::ok);
  EXPECT_FALSE(doc.encrypted);
  ASSERT_EQ(parse(replace(minimal_pdf(), "/Size 7", "/Size 7 /Encrypt 5 0 R"), &doc), Status::ok);
  EXPECT_TRUE(doc.encrypted);
  // The number of the /Encrypt reference is kept even when that object is not an encryption
  // dictionary.
  EXPECT_EQ(doc.encrypt_number, 5);
  EXPECT_FALSE(doc.encryption.found) << "object 5 is a font, not an encryption dictionary";
}

TEST(Reader, FreeEntriesHaveNoText) {
  // A free entry's first field links the free list; it is not an offset.
  std::string pdf = replace(minimal_pdf(), "xref\n0 7\n0000000000 65535 f \n", "xref\n0 8\n0000000007 65535 f \n");
  pdf = replace(pdf, "trailer", "0000000015 00001 f \ntrailer");
  pdf = replace(pdf, "/Size 7", "/Size 8");
  PdfDocument doc;
  ASSERT_EQ(parse(pdf, &doc), Status::ok);
  ASSERT_EQ(doc.objects.size(), 8u);
  EXPECT_EQ(doc.objects[7].type, 'f');
  EXPECT_TRUE(doc.objects[7].text.empty());
  EXPECT_TRUE(doc.objects[0].text.empty());
}

TEST(Reader, IncrementalUpdateNewestObjectsWin) {
  std::string pdf = crypt_test::incremental_pdf();
  PdfDocument doc;
  ASSERT_EQ(parse(pdf, &doc), Status::ok);
  ASSERT_EQ(doc.objects.size(), 8u);
  // Object 6 is replaced and object 7 is added by the update.
  EXPECT_EQ(doc.objects[6].text, "6 0 obj\n<< /Title (New title) >>\nendobj");
  EXPECT_EQ(doc.objects[7].text, "7 0 obj\n(extra)\nendobj");
  EXPECT_NE(doc.objects[4].text.find("(Hello)"), std::string::npos) << "older objects keep their text";
}

TEST(Reader, OverlappingObjectsAreRefused) {
  // Object 7 lies inside a string of object 6: its bytes would be copied
  // twice (and nested this way, many times over).
  std::string base = minimal_pdf("1.4", "Hello", "(4 0 obj)");
  // Cuts the file before its table and appends object 7, whose literal holds an object 8 header.
  // The table is then rebuilt with entries for both.
  std::string pdf = base.substr(0, base.find("xref\n"));
  size_t outer = pdf.size();
  pdf += "7 0 obj\n(8 0 obj\n1\nendobj\n)\nendobj\n";
  // "7 0 obj\n" is 8 bytes and "(" is one, so +9 points object 8's entry inside object 7's string.
  size_t inner = outer + 9;
  std::string table = base.substr(base.find("xref\n"));
  char entries[64];
  // Two 20-byte entries, for object 7 and then object 8, in table order.
  snprintf(entries, sizeof entries, "%010zu 00000 n \n%010zu 00000 n \n", outer, inner);
  table = replace(table, "xref\n0 7", "xref\n0 9");
  table = replace(table, "trailer", std::string(entries) + "trailer");
  table = replace(table, "/Size 7", "/Size 9");
  pdf += table;
  // Appending moved the table, so startxref is set to its new offset.
  pdf = with_startxref(pdf, std::to_string(pdf.find("xref\n")));
  EXPECT_EQ(parse(pdf), Status::malformed);
  // The same file with object 8 left out is fine.
  EXPECT_EQ(parse(replace(pdf, std::string(entries).substr(20), "0000000000 00000 f \n")), Status::ok);
}

}  // namespace
