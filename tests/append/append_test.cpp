// Appending pages to existing PDFs through the library: the rewritten root,
// the new subtree, the trailer chain, carried information, resource names,
// files of outside producers, and the files that must be refused untouched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <algorithm>
#include <regex>
#include <tuple>

#include <zlib.h>

#include "append_support.h"
#include "pdfwriter/core/append.h"
#include "pdfwriter/pdfwriter.h"

namespace {

using Sizes = std::vector<std::pair<float, float>>;

// This is the text form page_sizes reports for the 200 x 100 pages that the helpers append.
const std::string kNewSize = "200x100";
const Sizes kThreeNew(3, {200, 100});

// The sizes expected after appending `added` pages of kNewSize.
std::vector<std::string> expected_sizes(std::vector<std::string> old, size_t added, int mode) {
  // Mode 0 puts the new pages in front and any other mode puts them behind. For example, old
  // {"300x200", "400x300"} with 3 added in mode 0 gives three "200x100" entries followed by the
  // two old sizes.
  std::vector<std::string> added_sizes(added, kNewSize);
  if (mode == 0) {
    added_sizes.insert(added_sizes.end(), old.begin(), old.end());
    return added_sizes;
  }
  old.insert(old.end(), added_sizes.begin(), added_sizes.end());
  return old;
}

// The trailer of the newest revision.
std::string last_trailer(const std::string& pdf) { return pdf.substr(pdf.rfind("trailer")); }

long highest_object(const std::string& pdf) {
  long highest = 0;
  // Headers are counted only at the start of the text or after a line feed. Every revision is
  // scanned, so the highest number across all revisions is found.
  std::regex header("(^|\\n)(\\d+) 0 obj");
  for (std::sregex_iterator it(pdf.begin(), pdf.end(), header), end; it != end; ++it)
    highest = std::max(highest, std::stol((*it)[2]));
  return highest;
}

// Each test gets a fresh TempDir. The helpers build the two-page fixture there and append to it
// through the library.
class AppendTest : public ::testing::Test {
 protected:
  // Writes the two-page fixture (optionally changed) and returns its path.
  std::string two_page_file(const std::string& name, const PdfObjects& changes = {},
                            const std::string& trailer = "/Root 1 0 R /Info 10 0 R") {
    PdfObjects objects = two_page_objects();
    for (const auto& [number, body] : changes) {
      // An empty body removes the object and any other body replaces or adds it. {{10, ""}}, for
      // example, drops the information dictionary.
      if (body.empty())
        objects.erase(number);
      else
        objects[number] = body;
    }
    std::string path = dir.file(name);
    file_write(path, pdf_build(objects, trailer));
    return path;
  }

  // Appends and checks what holds for every accepted file: the old bytes are
  // a prefix, qpdf finds nothing wrong, and the pages are in the asked order.
  void append_checked(const std::string& path, int mode, size_t added) {
    std::string old = file_read(path);
    std::vector<std::string> old_sizes = page_sizes(path);
    // A fatal assertion in this helper returns only from the helper, so a failure here ends the
    // check without stopping the calling test.
    ASSERT_FALSE(old_sizes.empty()) << path;
    ASSERT_EQ(pages_append(path, mode, Sizes(added, {200, 100})), 1) << path;
    std::string updated = file_read(path);
    ASSERT_GT(updated.size(), old.size());
    // An incremental update must not alter a single old byte, so the old file has to be an exact
    // prefix of the new one.
    EXPECT_EQ(updated.compare(0, old.size(), old), 0) << "old bytes changed";
    std::string qpdf;
    EXPECT_TRUE(qpdf_clean(path, &qpdf)) << qpdf;
    EXPECT_EQ(page_sizes(path), expected_sizes(old_sizes, added, mode));
  }

  TempDir dir;
};

// Both modes run against the same fixture. Mode 1 appends behind the old pages and mode 0 puts the
// new pages in front.
TEST_F(AppendTest, RootGetsCountAndSubtreeInModeOrder) {
  for (int mode : {1, 0}) {
    SCOPED_TRACE(mode);
    std::string path = two_page_file("root" + std::to_string(mode) + ".pdf");
    std::string old = file_read(path);
    append_checked(path, mode, 3);
    std::string pdf = file_read(path);

    std::string root = newest_object(pdf, 2);
    // The old root now counts 2 old pages plus 3 new ones.
    EXPECT_EQ(key_number(root, "/Count"), 5);
    std::vector<long> kids = kids_of(root);
    // The new pages sit under one new kid of the old root rather than three, so the root lists the
    // old kids 4 and 9 plus a single subtree.
    ASSERT_EQ(kids.size(), 3u) << root;
    long subtree = mode == 0 ? kids.front() : kids.back();
    EXPECT_EQ(kids, mode == 0 ? std::vector<long>({subtree, 4, 9}) : std::vector<long>({4, 9, subtree}));

    // Three pages fit one leaf, whose parent is the old root.
    std::string leaf = newest_object(pdf, subtree);
    EXPECT_EQ(key_number(leaf, "/Count"), 3);
    EXPECT_EQ(key_number(leaf, "/Parent"), 2);
    EXPECT_EQ(kids_of(leaf).size(), 3u);

    std::string trailer = last_trailer(pdf);
    EXPECT_EQ(key_number(trailer, "/Prev"), startxref_of(old));
    // /Size has to exceed every object number in any revision, including the new subtree, leaf and
    // pages.
    EXPECT_EQ(key_number(trailer, "/Size"), highest_object(pdf) + 1);
    EXPECT_EQ(key_number(trailer, "/Root"), 1);
    // The catalog and information keep their numbers: the update rewrites them under the same
    // numbers rather than moving them.
    EXPECT_EQ(key_number(trailer, "/Info"), 10);
  }
}

TEST_F(AppendTest, InformationIsCarriedUnlessSetAgain) {
  std::string kept = two_page_file("kept.pdf");
  ASSERT_EQ(pages_append(kept, 1, kThreeNew), 1);
  EXPECT_EQ(info_field(kept, "Title"), "Old");
  EXPECT_EQ(info_field(kept, "Author"), "\xC3\x84nna");  // from a UTF-16 hex string
  EXPECT_EQ(info_field(kept, "Producer"), "old producer");

  std::string replaced = two_page_file("replaced.pdf");
  // Keys the run sets replace the old values, while Author is not set and is carried over from the
  // old dictionary.
  ASSERT_EQ(pages_append(replaced, 1, kThreeNew, {{"Title", "New title"}, {"Producer", "new producer"}}), 1);
  EXPECT_EQ(info_field(replaced, "Title"), "New title");
  EXPECT_EQ(info_field(replaced, "Producer"), "new producer");
  EXPECT_EQ(info_field(replaced, "Author"), "\xC3\x84nna");

  // Escapes in a literal string are read as the characters they stand for.
  std::string escaped = two_page_file("escaped.pdf", {{10, "<< /Title (A \\(b\\) c\\\\d \\351) >>"}});
  ASSERT_EQ(pages_append(escaped, 1, kThreeNew), 1);
  EXPECT_EQ(info_field(escaped, "Title"), "A (b) c\\d \xC3\xA9");
}

TEST_F(AppendTest, FileWithoutInformationGetsAFreshNumber) {
  // The fixture has no object 10 and no /Info in its trailer. The highest remaining object is 9,
  // so a newly made dictionary must get a higher number.
  std::string path = two_page_file("noinfo.pdf", {{10, ""}}, "/Root 1 0 R");
  append_checked(path, 1, 1);
  std::string pdf = file_read(path);
  long info = key_number(last_trailer(pdf), "/Info");
  EXPECT_GT(info, 9);
  std::string object = newest_object(pdf, info);
  EXPECT_NE(object.find("/CreationDate"), std::string::npos) << object;
}

// The information dictionary keeps the old entries the run does not set
// (dates of creation, custom keys, Trapped) and takes the ones it sets.
TEST_F(AppendTest, OldInformationEntriesAreCarried) {
  // The old dictionary holds a duplicate /Company key, a name written with a #-escape, an indirect
  // value (object 11) and dates. These check which entries survive and in what form.
  std::string path = two_page_file(
      "carried.pdf", {{10,
                       "<< /Title (Old) /Creator (Old creator) /CreationDate (D:20200102030405) "
                       "/ModDate (D:20200102030405) /Company (ACME) /Comp#61nyCode (7) /Trapped /True /Company (Twice) "
                       "/Department 11 0 R >>"},
                      {11, "(Sales)"}});
  ASSERT_EQ(pages_append(path, 1, {{200, 100}}, {{"Title", "New"}, {"CompanyCode", "8"}}), 1);
  std::string qpdf;
  EXPECT_TRUE(qpdf_clean(path, &qpdf)) << qpdf;
  EXPECT_EQ(info_field(path, "Title"), "New");
  EXPECT_EQ(info_field(path, "Creator"), "Old creator");
  std::string info = newest_object(file_read(path), 10);
  EXPECT_NE(info.find("/CreationDate (D:20200102030405)"), std::string::npos) << info;
  // The old date must not appear anywhere after /ModDate, which shows that the modification date
  // was renewed by the run.
  EXPECT_EQ(info.find("20200102030405", info.find("/ModDate")), std::string::npos) << "ModDate not renewed: " << info;
  EXPECT_NE(info.find("/Company (ACME)"), std::string::npos) << info;
  // Of the two /Company entries, only the first ("ACME") may be carried, and only once.
  EXPECT_EQ(info.find("Twice"), std::string::npos) << "a key carried twice: " << info;
  EXPECT_NE(info.find("/Trapped /True"), std::string::npos) << info;
  EXPECT_NE(info.find("/Department 11 0 R"), std::string::npos) << info;
  // The run's value replaces the old one, whichever way the key was written.
  EXPECT_NE(info.find("/CompanyCode (8)"), std::string::npos) << info;
  EXPECT_EQ(info.find("Comp#61nyCode"), std::string::npos) << info;
  // The carried /CreationDate and one the run might add must not both appear.
  EXPECT_EQ(info.find("CreationDate", info.find("CreationDate") + 1), std::string::npos) << "two dates: " << info;
}

// Bookmarks of the new pages: the old outline keeps its items and the new
// ones join it in page order; a file without an outline gains one.
TEST_F(AppendTest, BookmarksJoinTheOldOutlineInPageOrder) {
  using Outline = std::vector<std::pair<std::string, int>>;
  // library_pdf gives every page an item titled "page", so the two-page file starts with two
  // items.
  const Outline old_items = {{"page", 1}, {"page", 2}};
  for (int mode : {1, 0}) {
    SCOPED_TRACE(mode);
    // A file with an outline of two items.
    std::string path = dir.file("outline" + std::to_string(mode) + ".pdf");
    ASSERT_TRUE(library_pdf(path, {{300, 200}, {400, 300}}));
    ASSERT_EQ(outline_of(path), old_items);
    append_checked(path, mode, 3);
    // In mode 0 the new items come first and point at pages 1 to 3, and the old items move to
    // pages 4 and 5. In mode 1 the old items stay on pages 1 and 2.
    Outline expected = mode == 0 ? Outline{{"new page", 1}, {"new page", 2}, {"new page", 3}, {"page", 4}, {"page", 5}}
                                 : Outline{{"page", 1}, {"page", 2}, {"new page", 3}, {"new page", 4}, {"new page", 5}};
    EXPECT_EQ(outline_of(path), expected);
    std::string pdf = file_read(path);
    std::string catalog = newest_object(pdf, key_number(last_trailer(pdf), "/Root"));
    // The outline root's /Count has to include the old items and the new ones, which makes 5.
    EXPECT_EQ(key_number(referenced_object(pdf, catalog, "/Outlines"), "/Count"), 5);

    // Appended to again, the other way round.
    append_checked(path, 1 - mode, 1);
    EXPECT_EQ(outline_of(path).size(), 6u);
  }

  // Without an outline: a new one, and the outline panel shown.
  std::string plain = two_page_file("plain.pdf");
  append_checked(plain, 1, 3);
  EXPECT_EQ(outline_of(plain), (Outline{{"new page", 3}, {"new page", 4}, {"new page", 5}}));
  std::string pdf = file_read(plain);
  std::string catalog = newest_object(pdf, 1);
  // The key is searched with no space between the name and its value, matching the form the
  // library writes into the catalog.
  EXPECT_NE(catalog.find("/PageMode/UseOutlines"), std::string::npos) << catalog;
  EXPECT_EQ(key_number(referenced_object(pdf, catalog, "/Outlines"), "/Count"), 3);

  // An outline without items takes the new ones; a reader's own panel
  // choice stays.
  std::string empty = two_page_file("empty_outline.pdf",
                                    {{1, "<< /Type /Catalog /Pages 2 0 R /Outlines 11 0 R /PageMode /UseThumbs >>"},
                                     {11, "<< /Type /Outlines >>"}});
  append_checked(empty, 0, 1);
  EXPECT_EQ(outline_of(empty), (Outline{{"new page", 1}}));
  // The reader's /UseThumbs choice must survive, so no /UseOutlines may appear in the new catalog.
  EXPECT_EQ(newest_object(file_read(empty), 1).find("/PageMode/UseOutlines"), std::string::npos);
}

// An outline that cannot be continued safely stays as it was; the pages
// are added all the same.
TEST_F(AppendTest, OutlineThatCannotBeContinuedIsLeftAlone) {
  // In the first case /Outlines points at page 4. In the second, /Last names object 13, which does
  // not exist.
  const std::vector<std::pair<std::string, PdfObjects>> cases = {
      {"outline root is a page", {{1, "<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>"}}},
      {"last item missing",
       {{1, "<< /Type /Catalog /Pages 2 0 R /Outlines 11 0 R >>"},
        {11, "<< /Type /Outlines /First 12 0 R /Last 13 0 R /Count 1 >>"},
        {12, "<< /Title (Old) /Parent 11 0 R /Dest [4 0 R /XYZ null null 0] >>"}}},
  };
  for (const auto& [name, changes] : cases) {
    SCOPED_TRACE(name);
    std::string path = two_page_file("kept_outline.pdf", changes);
    append_checked(path, 1, 2);
    std::string pdf = file_read(path);
    // The newest catalog must still be the original object, which means no revision of object 1
    // was written.
    EXPECT_EQ(newest_object(pdf, 1), "1 0 obj\n" + changes.at(1) + "\nendobj") << "catalog rewritten";
    // Page 4 must not gain /Next, a key that is part of chaining outline items.
    EXPECT_EQ(newest_object(pdf, 4).find("/Next"), std::string::npos);
  }
}

// The XMP editor: properties the run sets are replaced wherever and
// however the packet wrote them; everything else stays as it was.
TEST(XmpUpdateTest, SetPropertiesAreReplacedOthersKept) {
  // The packet spreads the properties over three Description elements, written both as attributes
  // and as elements. It also includes a title in two languages, a comment and single-quoted
  // attributes.
  const std::string packet =
      "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n"
      "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
      "<rdf:Description rdf:about='uuid:1' xmlns:pdf='http://ns.adobe.com/pdf/1.3/' pdf:Producer='Old producer' "
      "pdf:Trapped='True'/>\n"
      "<rdf:Description rdf:about='uuid:1' xmlns:d='http://purl.org/dc/elements/1.1/'>"
      "<d:title><rdf:Alt><rdf:li xml:lang='x-default'>Old title</rdf:li><rdf:li xml:lang='de'>Alter "
      "Titel</rdf:li></rdf:Alt></d:title>"
      "<d:creator><rdf:Seq><rdf:li>Old author</rdf:li></rdf:Seq></d:creator></rdf:Description>\n"
      "<rdf:Description rdf:about='uuid:1' xmlns:xmp='http://ns.adobe.com/xap/1.0/'>"
      "<xmp:ModifyDate>2020-01-01T00:00:00Z</xmp:ModifyDate><xmp:CreateDate>2020-01-01T00:00:00Z</xmp:CreateDate>"
      "<!-- a comment --></rdf:Description>\n"
      "</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end='w'?>";
  XmpFields fields{};
  // The title contains characters that must be escaped in XML text, plus one UTF-8 character that
  // must pass through unchanged. No author is set.
  fields.title = "A & <B> \"q\" \xC3\xA9";
  fields.producer = "New producer";
  fields.date = "2026-01-02T03:04:05+01:00";
  std::string out;
  ASSERT_TRUE(xmp_update(packet.data(), packet.size(), fields, &out));
  // Every language alternative of the old title and the old ModifyDate must be gone, while
  // CreateDate stays.
  for (const char* gone : {"Old title", "Alter Titel", "Old producer", "2020-01-01T00:00:00Z</xmp:ModifyDate>"})
    EXPECT_EQ(out.find(gone), std::string::npos) << gone << "\n" << out;
  for (const char* kept : {"pdf:Trapped='True'", "<d:creator><rdf:Seq><rdf:li>Old author</rdf:li>",
                           "<xmp:CreateDate>2020-01-01T00:00:00Z</xmp:CreateDate>", "<!-- a comment -->",
                           "<?xpacket end='w'?>", "rdf:about=\"uuid:1\""})
    EXPECT_NE(out.find(kept), std::string::npos) << kept << "\n" << out;
  for (const char* added :
       {"<rdf:li xml:lang=\"x-default\">A &amp; &lt;B&gt; &quot;q&quot; \xC3\xA9</rdf:li>",
        "<pdf:Producer>New producer</pdf:Producer>", "<xmp:ModifyDate>2026-01-02T03:04:05+01:00</xmp:ModifyDate>",
        "<xmp:MetadataDate>2026-01-02T03:04:05+01:00</xmp:MetadataDate>"})
    EXPECT_NE(out.find(added), std::string::npos) << added << "\n" << out;
  // The packet uses the prefix "d", so "dc:creator" would only appear if the editor had added an
  // author on its own.
  EXPECT_EQ(out.find("dc:creator"), std::string::npos) << "an author that was not set is not written";
  // Well-formed for a real XML parser.
  std::string parsed;
  // minidom raises an error on text that is not well-formed XML, which makes the interpreter exit
  // with a nonzero status.
  EXPECT_EQ(test_support::run({"/usr/bin/python3", "-c", "import sys, xml.dom.minidom; xml.dom.minidom.parseString(sys.argv[1])", out}, &parsed), 0) << parsed;
}

TEST(XmpUpdateTest, PacketsItCannotChangeSafelyAreRefused) {
  const std::string body =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description rdf:about=''/></rdf:RDF></x:xmpmeta>";
  XmpFields fields{};
  fields.title = "New";
  std::string out = "untouched";
  // The plain body is accepted first, so each refusal below is caused by the single change made to
  // that body.
  ASSERT_TRUE(xmp_update(body.data(), body.size(), fields, &out));
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"entity declarations", "<!DOCTYPE x [<!ENTITY e 'boom'>]>" + body},
      {"unbalanced", body.substr(0, body.size() - 12)},
      {"wrong end tag", "<a><b></a></b>" + body},
      {"no rdf:RDF", "<x:xmpmeta xmlns:x='adobe:ns:meta/'></x:xmpmeta>"},
      {"UTF-16", std::string("\xFE\xFF\0<\0x", 6)},
      {"NUL byte", body + std::string(1, '\0')},
      {"unquoted attribute", "<x:xmpmeta a=b>" + body + "</x:xmpmeta>"},
      {"empty", ""},
  };
  for (const auto& [name, xml] : refused) {
    SCOPED_TRACE(name);
    // The output is reset before each case so that any write by a refused call would show up.
    out = "untouched";
    // A refused packet must return false and leave the output exactly as it was.
    EXPECT_FALSE(xmp_update(xml.data(), xml.size(), fields, &out));
    EXPECT_EQ(out, "untouched");
  }
}

// The metadata stream of the file: a new plain version with the values the
// run set, or, when it cannot be updated, no longer named by the catalog.
TEST_F(AppendTest, MetadataStreamIsUpdatedOrDropped) {
  const std::string xml =
      "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
      "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'>"
      "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Old</rdf:li></rdf:Alt></dc:title></rdf:Description>"
      "</rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
  // compressBound gives the worst-case size for zlib's compress. The buffer is then cut down to
  // the size compress reports.
  std::string deflated(compressBound(static_cast<uLong>(xml.size())), '\0');
  uLongf deflated_size = static_cast<uLongf>(deflated.size());
  ASSERT_EQ(compress(reinterpret_cast<Bytef*>(deflated.data()), &deflated_size,
                     reinterpret_cast<const Bytef*>(xml.data()), static_cast<uLong>(xml.size())),
            Z_OK);
  deflated.resize(deflated_size);
  auto stream = [](const std::string& extra, const std::string& data) {
    // /Length is taken from the size of the data, so the Flate cases report the compressed length.
    return "<< /Type /Metadata /Subtype /XML " + extra + "/Length " + std::to_string(data.size()) + " >>\nstream\n" +
           data + "\nendstream";
  };
  // updated tells whether the update must hold a new plain object 11. When it is false, the
  // catalog must stop naming the stream.
  const struct {
    const char* name;
    std::string object;
    bool updated;
  } cases[] = {
      {"plain", stream("", xml), true},
      {"Flate", stream("/Filter /FlateDecode ", deflated), true},
      {"Flate in an array", stream("/Filter [/FlateDecode] ", deflated), true},
      {"another filter", stream("/Filter /ASCIIHexDecode ", "3C3E>"), false},
      {"damaged Flate", stream("/Filter /FlateDecode ", deflated.substr(0, deflated.size() / 2)), false},
      {"XML it cannot edit", stream("", "<!DOCTYPE x>" + xml), false},
      {"not a stream", "<< /Type /Metadata >>", false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // The fixture's catalog is replaced by one that names object 11 as its metadata stream.
    std::string path = two_page_file("metadata.pdf", {{1, "<< /Type /Catalog /Pages 2 0 R /Metadata 11 0 R >>"},
                                                      {11, test.object}});
    std::string old = file_read(path);
    ASSERT_EQ(pages_append(path, 1, {{200, 100}}, {{"Title", "New"}}), 1);
    std::string qpdf;
    EXPECT_TRUE(qpdf_clean(path, &qpdf)) << qpdf;
    std::string pdf = file_read(path);
    std::string catalog = newest_object(pdf, 1);
    // Only bytes written after the old file are searched, so the original object 11 does not count
    // as an update.
    std::string update = pdf.substr(old.size());
    if (test.updated) {
      std::string metadata = newest_object(pdf, 11);
      EXPECT_NE(update.find("\n11 0 obj"), std::string::npos);
      // The new version is stored without a filter, including when the old one was
      // Flate-compressed.
      EXPECT_EQ(metadata.find("/Filter"), std::string::npos) << metadata;
      EXPECT_NE(metadata.find("<rdf:li xml:lang=\"x-default\">New</rdf:li>"), std::string::npos) << metadata;
      EXPECT_EQ(metadata.find(">Old<"), std::string::npos) << metadata;
      EXPECT_NE(catalog.find("/Metadata 11 0 R"), std::string::npos) << catalog;
    } else {
      // Neither an ASCIIHex stream, a damaged Flate stream, a packet with DOCTYPE nor a dictionary
      // without stream data may be rewritten.
      EXPECT_EQ(update.find("\n11 0 obj"), std::string::npos);
      EXPECT_EQ(catalog.find("/Metadata"), std::string::npos) << catalog;
    }
  }
}

TEST_F(AppendTest, InformationNumberOfAnotherObjectIsNotReused) {
  // A trailer whose /Info names a page: the page must survive the update.
  std::string path = two_page_file("infopage.pdf", {}, "/Root 1 0 R /Info 9 0 R");
  append_checked(path, 1, 1);
  std::string pdf = file_read(path);
  EXPECT_NE(key_number(last_trailer(pdf), "/Info"), 9);
  // Page 9 must not be turned into an information dictionary.
  EXPECT_EQ(newest_object(pdf, 9).find("/CreationDate"), std::string::npos);
}

TEST_F(AppendTest, NewestCrossReferenceSectionWins) {
  // A second revision replaces the root (three kids) and page 9 (500 x 500)
  // and adds page 11, each in its own subsection.
  std::string base = pdf_build(two_page_objects(), "/Root 1 0 R /Info 10 0 R");
  // pdf_update gives objects 2, 9 and 11 one subsection each, so the reader has to merge several
  // subsections and let the newest entries win.
  std::string updated = pdf_update(base,
                                   {{2, "<< /Type /Pages /Kids [4 0 R 9 0 R 11 0 R] /Count 3 >>"},
                                    {9, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 500 500] /Contents 5 0 R >>"},
                                    {11,
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 5 0 R "
                                     "/Resources << /Font << /F12 6 0 R >> >> >>"}},
                                   "/Root 1 0 R /Info 10 0 R");
  std::string path = dir.file("revisions.pdf");
  file_write(path, updated);
  ASSERT_EQ(page_sizes(path), std::vector<std::string>({"300x200", "500x500", "100x100"}));
  append_checked(path, 1, 1);
  // After one page is appended, the count is the second revision's 3 plus 1, not the first
  // revision's 2 plus 1.
  EXPECT_EQ(key_number(newest_object(file_read(path), 2), "/Count"), 4);
}

TEST_F(AppendTest, IndirectKidsArrayIsFollowed) {
  for (int mode : {1, 0}) {
    SCOPED_TRACE(mode);
    std::string path = two_page_file("indirect" + std::to_string(mode) + ".pdf",
                                     {{2, "<< /Type /Pages /Kids 12 0 R /Count 2 >>"}, {12, "[4 0 R 9 0 R]"}});
    append_checked(path, mode, 3);
  }
}

TEST_F(AppendTest, NestedOldTreeAndFileWithoutFinalLineEnd) {
  std::string path = dir.file("nested.pdf");
  // The old pages sit one level down, under an intermediate node 12 whose parent is root 2.
  std::string pdf = pdf_build(
      [] {
        PdfObjects objects = two_page_objects();
        objects[2] = "<< /Type /Pages /Kids [12 0 R] /Count 2 >>";
        objects[12] = "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 9 0 R] /Count 2 >>";
        // The length 9 is the length of "/Parent 2", which is replaced by "/Parent 12".
        objects[4].replace(objects[4].find("/Parent 2"), 9, "/Parent 12");
        objects[9].replace(objects[9].find("/Parent 2"), 9, "/Parent 12");
        return objects;
      }(),
      "/Root 1 0 R");
  pdf.pop_back();  // "%%EOF" without its line feed
  file_write(path, pdf);
  // Twelve pages in front of a file with two pages leaves a root /Count of 14.
  append_checked(path, 0, 12);
  EXPECT_EQ(key_number(newest_object(file_read(path), 2), "/Count"), 14);
}

TEST_F(AppendTest, EncryptEntryIsRefusedUnlessNull) {
  std::string null_path = two_page_file("null.pdf", {}, "/Root 1 0 R /Encrypt null");
  // /Encrypt null counts as no encryption, so the file is accepted like any other.
  append_checked(null_path, 1, 1);

  std::string ref_path =
      two_page_file("encrypt.pdf", {{11, "<< /Filter /Standard /V 1 /R 2 >>"}}, "/Root 1 0 R /Encrypt 11 0 R");
  std::string before = file_read(ref_path);
  // A reference to a real encryption dictionary is refused with -1, and the bytes below must be
  // unchanged.
  EXPECT_EQ(pages_append(ref_path, 1, kThreeNew), -1);
  EXPECT_EQ(file_read(ref_path), before);
}

TEST_F(AppendTest, NewResourceNamesContinuePastExistingOnes) {
  // An 8 x 8 grey TIFF for the new image.
  std::string tiff_path = dir.file("grey.tif");
  TIFF* tif = TIFFOpen(tiff_path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 8);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 8);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8);
  // Every row is the same ramp of eight grey levels.
  unsigned char row[8] = {0, 32, 64, 96, 128, 160, 192, 224};
  for (int y = 0; y < 8; ++y) TIFFWriteScanline(tif, row, static_cast<uint32_t>(y), 0);
  TIFFClose(tif);

  std::string path = two_page_file("names.pdf");
  PdfDoc* doc = doc_create();
  ASSERT_EQ(doc_open_append(doc, path.c_str(), 1), 1);
  page_begin(doc, 200, 100);
  // The fixture already uses /F7 and /I3 on page 4, so the new font and image must be named /F8
  // and /I4.
  int font = font_find(doc, "Helvetica", "winansi", 0);
  ASSERT_GE(font, 0);
  font_set(doc, font, 12);
  text_show_at(doc, "New", 10, 10);
  int image = image_open_file(doc, "tiff", tiff_path.c_str(), "", 0);
  ASSERT_GE(image, 0);
  image_place(doc, image, 50, 50, 1);
  image_close(doc, image);
  page_end(doc);
  doc_close(doc);
  doc_delete(doc);

  std::string qpdf;
  ASSERT_TRUE(qpdf_clean(path, &qpdf)) << qpdf;
  std::string qdf;
  // qpdf's QDF form is uncompressed and marks each page with a "%% Page N" comment. In mode 1,
  // page 3 is the first new page.
  ASSERT_EQ(test_support::run({"qpdf", "--qdf", "--object-streams=disable", path, "-"}, &qdf), 0);
  std::string new_part = qdf.substr(qdf.find("%% Page 3"));
  EXPECT_NE(new_part.find("/F8 12 Tf"), std::string::npos);
  EXPECT_NE(new_part.find("/I4 Do"), std::string::npos);
  // Both names must also be defined in the new page's resources, not only used in its content.
  EXPECT_TRUE(std::regex_search(new_part, std::regex("/F8 \\d+ 0 R")));
  EXPECT_TRUE(std::regex_search(new_part, std::regex("/I4 \\d+ 0 R")));
  EXPECT_EQ(new_part.find("/F0"), std::string::npos);
  EXPECT_EQ(new_part.find("/I0"), std::string::npos);
}

TEST_F(AppendTest, AppendingTwiceChainsThreeRevisions) {
  std::string path = dir.file("three.pdf");
  // The library file has one 300 x 200 page. Its startxref starts the chain.
  ASSERT_TRUE(library_pdf(path, {{300, 200}}));
  long original = startxref_of(file_read(path));
  append_checked(path, 1, 1);
  long first = startxref_of(file_read(path));
  append_checked(path, 0, 3);
  std::string pdf = file_read(path);
  EXPECT_EQ(key_number(last_trailer(pdf), "/Prev"), first);
  // The text from the first update's section to the last trailer contains the first update's
  // trailer. Its /Prev must point at the original section.
  std::string first_trailer = pdf.substr(first, pdf.rfind("trailer") - first);
  EXPECT_EQ(key_number(first_trailer.substr(first_trailer.find("trailer")), "/Prev"), original);
  // Three new pages in front, then the original page, then the page appended behind it in the
  // first update.
  EXPECT_EQ(page_sizes(path), std::vector<std::string>({kNewSize, kNewSize, kNewSize, "300x200", kNewSize}));
}

// A file whose newest section is a cross-reference stream gets its update
// as one, chained to the previous one; twice over.
TEST_F(AppendTest, UpdatesAfterAStreamAreStreamsChainedByPrev) {
  std::string marked = dir.file("marked.pdf");
  ASSERT_TRUE(marked_pdf(marked));
  std::string path = dir.file("streams.pdf");
  std::string output;
  // qpdf rewrites the marked file with object streams, so its newest section is a cross-reference
  // stream.
  ASSERT_EQ(test_support::run({"qpdf", "--object-streams=generate", marked, path}, &output), 0) << output;
  std::string original = dir.file("original.pdf");
  // This untouched copy is kept so its first page can later be rendered and compared.
  file_write(original, file_read(path));
  long first_xref = startxref_of(file_read(path));

  append_checked(path, 1, 1);
  std::string once = file_read(path);
  long second_xref = startxref_of(once);
  append_checked(path, 0, 3);
  std::string twice = file_read(path);
  EXPECT_EQ(twice.compare(0, once.size(), once), 0);

  for (long offset : {second_xref, startxref_of(twice)}) {
    SCOPED_TRACE(offset);
    std::string section = twice.substr(static_cast<size_t>(offset), 400);
    // Each update's section must start with a cross-reference stream object in exactly this
    // layout.
    EXPECT_TRUE(std::regex_search(section, std::regex("^\\d+ 0 obj\n<</Type/XRef\n"))) << section;
    // The chain runs from the second update to the first, and from the first to qpdf's stream.
    EXPECT_EQ(key_number(section, "/Prev"), offset == second_xref ? first_xref : second_xref) << section;
  }
  EXPECT_EQ(page_sizes(path), std::vector<std::string>({kNewSize, kNewSize, kNewSize, "612x792", "612x792", kNewSize}));
  // The original first page is now page 4, behind the three new pages.
  EXPECT_TRUE(page_render(original, 1) == page_render(path, 4)) << "old page renders differently";
  // The two old bookmarks plus 1 + 3 new ones make 6.
  EXPECT_EQ(outline_of(path).size(), 6u);
  EXPECT_EQ(info_field(path, "Title"), "Marked");
  // The first part of the ID stays the document's.
  std::regex id("/ID\\s*\\[\\s*<([0-9A-Fa-f]+)>");
  std::smatch old_id;
  std::smatch new_id;
  // The old /ID is searched in the original part, from the start of the file up to 2000 bytes past
  // its xref stream. The new one is searched from the newest section on.
  std::string old_tail = once.substr(0, static_cast<size_t>(first_xref) + 2000);
  std::string new_tail = twice.substr(static_cast<size_t>(startxref_of(twice)));
  ASSERT_TRUE(std::regex_search(old_tail, old_id, id));
  ASSERT_TRUE(std::regex_search(new_tail, new_id, id));
  std::string old_first = old_id[1];
  std::string new_first = new_id[1];
  // Only the old value is upper-cased, so the new first part must already be written in upper case
  // to compare equal.
  std::transform(old_first.begin(), old_first.end(), old_first.begin(), ::toupper);
  EXPECT_EQ(new_first, old_first);
}

TEST_F(AppendTest, NoNewPagesLeavesTheFileAlone) {
  std::string path = two_page_file("nopages.pdf");
  std::string before = file_read(path);
  // With no pages the open still succeeds, but nothing at all may be written.
  ASSERT_EQ(pages_append(path, 1, {}), 1);
  EXPECT_EQ(file_read(path), before);
}

// A write that fails part way, here at a file size limit, is reported and
// leaves the file as it was, byte for byte; a later append to it works.
TEST_F(AppendTest, FailedWriteCutsTheFileBack) {
  std::string path = two_page_file("limited.pdf");
  std::string old = file_read(path);
  // The probe is an identical file that gets the same three pages without a limit, which gives the
  // exact size of the update.
  std::string probe = two_page_file("probe.pdf");
  ASSERT_EQ(pages_append(probe, 1, kThreeNew), 1);
  // Update sizes above 100 bytes make every room value below a distinct point partway through the
  // update.
  long update = static_cast<long>(file_read(probe).size() - old.size());
  ASSERT_GT(update, 100);
  // No room at all, room for part of the first page, for some of the pages,
  // and for all of the update but its last byte.
  for (long room : {0L, 10L, update / 2, update - 1}) {
    SCOPED_TRACE(room);
    int appended = -1;
    {
      // The guard's scope ends before the file is read, so the limit covers only the append
      // itself.
      FileSizeGuard limit(static_cast<long>(old.size()) + room);
      ASSERT_TRUE(limit.active());
      appended = pages_append(path, 1, kThreeNew);
    }
    // A write cut short must come back as 0, which is how pages_append reports a close that
    // failed.
    EXPECT_EQ(appended, 0) << "the failed write is not reported";
    std::string now = file_read(path);
    EXPECT_EQ(now.size(), old.size());
    EXPECT_TRUE(now == old) << "old bytes changed";
  }
  // After all the failures, the same file still takes a normal append.
  append_checked(path, 1, 3);
}

// A grey TIFF of noise, Deflate-compressed: its data is copied into the PDF
// as it is, and is larger than the output buffer.
void noise_tiff(const std::string& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  // A 400 x 400 eight-bit image holds 160,000 bytes of samples, all written into a single strip.
  const uint32_t side = 400;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, side);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, side);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, side);
  std::vector<unsigned char> row(side);
  // The seed is fixed, so each run writes the same pseudo-random bytes. Each step of the formula
  // takes one byte of the state from bit 16 upward.
  uint32_t state = 12345;
  for (uint32_t y = 0; y < side; ++y) {
    for (auto& value : row) {
      state = state * 1103515245u + 12345u;
      value = static_cast<unsigned char>(state >> 16);
    }
    TIFFWriteScanline(tif, row.data(), y, 0);
  }
  TIFFClose(tif);
}

// An append that ends without being finished leaves the old bytes, even
// when parts of the update had already reached the file: abandoned, deleted
// without a close, or closed without a page after a large image.
TEST_F(AppendTest, UnfinishedAppendLeavesTheOldBytes) {
  std::string image = dir.file("noise.tif");
  // The helper's fatal assertion only returns from the helper, so this wrapper stops the test when
  // the image could not be written.
  ASSERT_NO_FATAL_FAILURE(noise_tiff(image));
  enum End { kAbandon, kDelete, kCloseWithoutPage };
  for (End end : {kAbandon, kDelete, kCloseWithoutPage}) {
    SCOPED_TRACE(end);
    std::string path = two_page_file("unfinished.pdf");
    std::string old = file_read(path);
    PdfDoc* doc = doc_create();
    ASSERT_EQ(doc_open_append(doc, path.c_str(), 1), 1);
    if (end == kCloseWithoutPage) {
      // In this case no page is begun, so the open image is the only part of the update written
      // before close.
      ASSERT_GE(image_open_file(doc, "tiff", image.c_str(), "", 0), 0);
    } else {
      for (int page = 0; page < 3; ++page) {
        page_begin(doc, 200, 100);
        page_end(doc);
      }
    }
    // This check makes sure the case really reaches the point where update bytes are in the file
    // before the document ends.
    ASSERT_GT(file_read(path).size(), old.size()) << "nothing of the update reached the file";
    if (end == kAbandon) doc_abandon(doc);
    // kDelete goes straight to doc_delete without a close or an abandon.
    if (end == kCloseWithoutPage) doc_close(doc);
    // Ending an unfinished append is not a failure, so the document must not report one.
    EXPECT_EQ(doc_failed(doc), 0);
    doc_delete(doc);
    EXPECT_TRUE(file_read(path) == old) << "old bytes changed";
    append_checked(path, 1, 1);
  }
}

// Files the reader cannot continue safely: -1, and not a byte changes.
TEST_F(AppendTest, UnsafeFilesAreRefusedAndLeftUnchanged) {
  std::string base = pdf_build(two_page_objects(), "/Root 1 0 R /Info 10 0 R");
  // Only the last occurrence is replaced. In these files that is the one in the trailer or the
  // xref.
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    size_t at = text.rfind(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  auto rebuilt = [](PdfObjects changes, const std::string& trailer) {
    PdfObjects objects = two_page_objects();
    for (const auto& [number, body] : changes) objects[number] = body;
    return pdf_build(objects, trailer);
  };
  // The second revision changes page 9 and has a trailer whose /Prev can be redirected.
  std::string updated = pdf_update(base, {{9, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] >>"}}, "/Root 1 0 R");
  long update_xref = startxref_of(updated);
  char root_entry[32];
  // The entry for object 2 as the xref of base writes it, with its offset pointing just past the
  // line feed before "2 0 obj". It is then replaced with an offset outside the file.
  std::snprintf(root_entry, sizeof root_entry, "%010zu 00000 n", base.find("\n2 0 obj") + 1);

  std::string source = dir.file("encrypt_source.pdf");
  file_write(source, base);
  std::string qpdf_output;
  ASSERT_EQ(test_support::run(
                {"qpdf", "--encrypt", "user", "owner", "256", "--", source, dir.file("qpdf_encrypted.pdf")},
                &qpdf_output),
            0)
      << qpdf_output;
  // This variant uses an empty user password together with object streams, so the encryption has
  // to be detected inside a cross-reference stream.
  ASSERT_EQ(test_support::run({"qpdf", "--object-streams=generate", "--encrypt", "", "owner", "256", "--", source,
                               dir.file("qpdf_encrypted_streams.pdf")},
                              &qpdf_output),
            0)
      << qpdf_output;

  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not a PDF", "GIF89a\x01\x00\x01\x00 no PDF here, but long enough"},
      {"empty", ""},
      {"encrypted by qpdf", file_read(dir.file("qpdf_encrypted.pdf"))},
      {"encrypted with object streams", file_read(dir.file("qpdf_encrypted_streams.pdf"))},
      {"hybrid reference file", replaced(base, "/Root 1 0 R", "/Root 1 0 R /XRefStm 17")},
      {"no startxref", base.substr(0, base.rfind("startxref"))},
      {"startxref not at xref", replaced(base, "startxref\n" + std::to_string(startxref_of(base)), "startxref\n9")},
      {"offset outside the file", replaced(base, root_entry, "0999999999 00000 n")},
      {"no root in the trailer", replaced(base, "/Root 1 0 R", "")},
      {"catalog without pages", rebuilt({{1, "<< /Type /Catalog >>"}}, "/Root 1 0 R")},
      {"root without count", rebuilt({{2, "<< /Type /Pages /Kids [4 0 R 9 0 R] >>"}}, "/Root 1 0 R")},
      {"indirect kids not there", rebuilt({{2, "<< /Type /Pages /Kids 30 0 R /Count 2 >>"}}, "/Root 1 0 R")},
      {"kids cycle", rebuilt({{9, "<< /Type /Pages /Kids [2 0 R] /Count 1 >>"}}, "/Root 1 0 R")},
      {"kid that is not a reference", rebuilt({{2, "<< /Type /Pages /Kids [4 0 R 9] /Count 2 >>"}}, "/Root 1 0 R")},
      {"root with a generation",
       replaced(rebuilt({{1, "<< /Type /Catalog /Pages 2 3 R >>"}}, "/Root 1 0 R"), "\n2 0 obj", "\n2 3 obj")},
      {"prev loop",
       replaced(updated, "/Prev " + std::to_string(startxref_of(base)), "/Prev " + std::to_string(update_xref))},
      {"unbalanced trailer", replaced(base, " >>\nstartxref", " [ >>\nstartxref")},
  };
  // Each refusal says why; anything not named here is damaged.
  const std::map<std::string, int> reasons = {
      {"not a PDF", PDF_APPEND_NOT_PDF}, {"empty", PDF_APPEND_NOT_PDF}, {"encrypted by qpdf", PDF_APPEND_ENCRYPTED},
      {"encrypted with object streams", PDF_APPEND_ENCRYPTED}};
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    std::string path = dir.file("refused.pdf");
    file_write(path, bytes);
    // Every case must be refused with -1 and leave the bytes exactly as they were written.
    EXPECT_EQ(pages_append(path, 1, kThreeNew), -1);
    EXPECT_EQ(file_read(path), bytes);
    auto reason = reasons.find(name);
    // Only the listed names give a specific reason; every other case must report
    // PDF_APPEND_DAMAGED.
    EXPECT_EQ(append_refusal(path), reason == reasons.end() ? PDF_APPEND_DAMAGED : reason->second);
  }
  std::string encrypted =
      two_page_file("encrypted_ref.pdf", {{11, "<< /Filter /Standard /V 1 /R 2 >>"}}, "/Root 1 0 R /Encrypt 11 0 R");
  // An /Encrypt reference in a hand-built file is reported as encrypted just like qpdf's output.
  EXPECT_EQ(append_refusal(encrypted), PDF_APPEND_ENCRYPTED);
  EXPECT_EQ(pages_append(dir.file("missing.pdf"), 1, kThreeNew), -1);
  // A file that does not exist is unreadable rather than damaged.
  EXPECT_EQ(append_refusal(dir.file("missing.pdf")), PDF_APPEND_UNREADABLE);
  EXPECT_EQ(pages_append(dir.file(""), 1, kThreeNew), -1) << "a directory";
  // A named pipe is refused at once, without waiting for a writer.
  ASSERT_EQ(mkfifo(dir.file("pipe.pdf").c_str(), 0600), 0);
  EXPECT_EQ(pages_append(dir.file("pipe.pdf"), 1, kThreeNew), -1);
}

}  // namespace

// Allocation failures at every step of opening, writing and closing: no
// crash, no leak (under the sanitizers), and the old bytes stay as they were.
namespace {

// The budget is shared by both allocation hooks. Each call uses one unit, and a call made with no
// budget left fails.
int g_allocations_left = 0;

void* limited_alloc(PdfDoc*, size_t size, const char*) {
  if (g_allocations_left-- <= 0) return nullptr;
  // A zero-size request gets one byte, so a null result always stands for a refused allocation.
  return std::malloc(size ? size : 1);
}
void* limited_realloc(PdfDoc*, void* block, size_t size, const char*) {
  if (g_allocations_left-- <= 0) return nullptr;
  return std::realloc(block, size ? size : 1);
}
// Freeing never fails and does not touch the budget.
void limited_free(PdfDoc*, void* block) { std::free(block); }

TEST_F(AppendTest, AllocationFailuresLeaveTheOldFileIntact) {
  std::string path = two_page_file("memory.pdf");
  std::string old = file_read(path);
  bool completed = false;
  // Budgets grow one at a time until an append completes. An odd budget appends behind and an even
  // one in front.
  for (int limit = 1; limit < 400 && !completed; ++limit) {
    // The original bytes are written back before each try, so every budget starts from the same
    // file.
    file_write(path, old);
    g_allocations_left = limit;
    PdfDoc* doc = doc_create_with_handlers(nullptr, limited_alloc, limited_realloc, limited_free, nullptr);
    // A budget too small for the document itself gives nothing to open, so that try is skipped.
    if (!doc) continue;
    if (doc_open_append(doc, path.c_str(), limit & 1) == 1) {
      for (int page = 0; page < 12; ++page) {
        page_begin(doc, 200, 100);
        bookmark_add(doc, "page", 0, 0);
        page_end(doc);
      }
      doc_close(doc);
      // Twelve pages with bookmarks make the update large enough that the failures can fall in
      // many different steps.
      completed = !doc_failed(doc);
    }
    doc_delete(doc);
    // A finished update follows the old bytes; anything else leaves them
    // alone.
    std::string now = file_read(path);
    if (completed)
      ASSERT_EQ(now.compare(0, old.size(), old), 0) << "limit " << limit;
    else
      ASSERT_TRUE(now == old) << "limit " << limit;
  }
  // Some budget below 400 has to be enough for a full append.
  EXPECT_TRUE(completed);
  std::string qpdf;
  EXPECT_TRUE(qpdf_clean(path, &qpdf)) << qpdf;
}

// Files of outside producers, with 1, 3 and 12 new pages in front and behind.
enum Producer { kLibrary, kGhostscript, kImageMagick, kQpdf, kUpdated, kObjectStreams, kCairo, kHybrid };

// The parameters are the producer of the file, the number of pages to add (1, 3 or 12) and the
// mode (0 in front, 1 behind).
class ProducerAppendTest : public AppendTest, public ::testing::WithParamInterface<std::tuple<Producer, int, int>> {
 protected:
  // Each producer's file is made once and copied for every case.
  static void SetUpTestSuite() { made = new TempDir; }
  static void TearDownTestSuite() {
    // The shared files are kept in a directory that lives for the whole suite and is freed after
    // the suite ends.
    delete made;
    made = nullptr;
  }

  static bool producer_file(Producer producer, std::string* path) {
    *path = made->file(std::to_string(producer) + ".pdf");
    // A file named after the producer's number that reads as non-empty is reused, so each producer
    // runs once per suite.
    if (!file_read(*path).empty()) return true;
    switch (producer) {
      case kLibrary:
        return library_pdf(*path, {{300, 200}, {400, 300}});
      case kGhostscript:
        return ghostscript_pdf(*path, 2);
      case kImageMagick:
        return imagemagick_pdf(*path);
      case kQpdf: {
        std::string gs = made->file("qpdf-gs.pdf");
        std::string im = made->file("qpdf-im.pdf");
        std::string output;
        return ghostscript_pdf(gs, 1) && imagemagick_pdf(im) &&
               test_support::run({"qpdf", "--empty", "--pages", gs, im, "--", *path}, &output) == 0;
      }
      case kUpdated:
        // An earlier incremental update with several subsections.
        return library_pdf(*path, {{300, 200}}) && pages_append(*path, 1, {{400, 300}}) == 1;
      case kObjectStreams: {
        // A cross-reference stream, and catalog, page tree, information
        // and outline inside object streams.
        std::string marked = made->file("marked.pdf");
        std::string output;
        return marked_pdf(marked) &&
               test_support::run({"qpdf", "--object-streams=generate", marked, *path}, &output) == 0;
      }
      case kCairo: {
        std::string gs = made->file("cairo-gs.pdf");
        std::string output;
        return ghostscript_pdf(gs, 2) && test_support::run({"pdftocairo", "-pdf", gs, *path}, &output) == 0;
      }
      case kHybrid:
        // A table whose trailer names a cross-reference stream for the
        // objects in an object stream.
        file_write(*path, file_read(std::string(APPEND_CORPUS_DIR) + "/hybrid.pdf"));
        return true;
    }
    // This is reached only for a value outside the enum.
    return false;
  }

  static TempDir* made;
};

TempDir* ProducerAppendTest::made = nullptr;

TEST_P(ProducerAppendTest, PagesAddedOldPagesUnchanged) {
  auto [producer, added, mode] = GetParam();
  std::string source;
  ASSERT_TRUE(producer_file(producer, &source));
  std::string path = dir.file("existing.pdf");
  // The test works on a copy, so the suite's shared file stays unchanged for other cases.
  file_write(path, file_read(source));
  std::string original = dir.file("original.pdf");
  file_write(original, file_read(path));
  int old_pages = static_cast<int>(page_sizes(path).size());
  // The number of outline items is counted before the append, so the new bookmarks can be counted
  // separately.
  size_t old_outline = outline_of(path).size();

  append_checked(path, mode, static_cast<size_t>(added));
  // pages_append adds one bookmark for each new page, so the item count grows by exactly added.
  EXPECT_EQ(outline_of(path).size(), old_outline + static_cast<size_t>(added)) << "bookmarks of the new pages";
  for (int page = 1; page <= old_pages; ++page) {
    SCOPED_TRACE(page);
    std::string before = page_render(original, page);
    ASSERT_FALSE(before.empty());
    // In mode 0 every old page moves back by the number of pages added. With 3 added, old page 1
    // is rendered as page 4.
    EXPECT_TRUE(before == page_render(path, mode == 0 ? page + added : page)) << "old page renders differently";
  }
}

std::string producer_case_name(const ::testing::TestParamInfo<ProducerAppendTest::ParamType>& param) {
  // The array is indexed by the Producer value, so its order must follow the enum's.
  static const char* const names[] = {"Library", "Ghostscript", "ImageMagick", "Qpdf",
                                      "Updated", "ObjectStreams", "Cairo",       "Hybrid"};
  return std::string(names[std::get<0>(param.param)]) + "_" + std::to_string(std::get<1>(param.param)) +
         (std::get<2>(param.param) == 0 ? "_front" : "_behind");
}

// Combining 8 producers, 3 page counts and 2 modes gives 48 cases.
INSTANTIATE_TEST_SUITE_P(Producers, ProducerAppendTest,
                         ::testing::Combine(::testing::Values(kLibrary, kGhostscript, kImageMagick, kQpdf, kUpdated,
                                                              kObjectStreams, kCairo, kHybrid),
                                            ::testing::Values(1, 3, 12), ::testing::Values(0, 1)),
                         producer_case_name);

}  // namespace
