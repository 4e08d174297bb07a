// The shared PDF reader on hand-made inputs: what each layer accepts, what
// it refuses, and the limits at both sides of their edges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdfread/lexer.h"
#include "pdfread/limits.h"
#include "pdfread/object.h"
#include "pdfread/text.h"
#include "pdfread/value.h"
#include "pdfread/xref.h"

namespace {

using namespace pdfread;

// Each case lexes one token at offset 0 and checks the kind, the end offset and, for integers
// only, the value. Twelve digits still lex as an integer, while thirteen lex as a real. A
// delimiter such as "]" ends a number without being consumed, as "-17]" ending at 3 shows. Digits
// followed by letters stay one keyword token.
TEST(Lexer, Tokens) {
  struct Case {
    std::string input;
    bool ok;
    TokenKind kind;
    // This is the offset just past the token. For "(a(b)c\\)) rest" it is 9: the inner parentheses
    // balance, and the escaped one does not count toward closing.
    size_t end;
    // This is compared only when the kind is integer, so other rows carry 0 here.
    int64_t value;
  } cases[] = {
      {"42 ", true, TokenKind::integer, 2, 42},
      {"-17]", true, TokenKind::integer, 3, -17},
      {"+5", true, TokenKind::integer, 2, 5},
      {"999999999999", true, TokenKind::integer, 12, 999999999999},
      {"1000000000000", true, TokenKind::real, 13, 0},  // past the integer limit
      {"1.5/", true, TokenKind::real, 3, 0},
      {".5", true, TokenKind::real, 2, 0},
      {"12abc", true, TokenKind::keyword, 5, 0},  // a word, not a number
      {"-", true, TokenKind::keyword, 1, 0},
      {"/Name#20x(", true, TokenKind::name, 9, 0},
      {"/", true, TokenKind::name, 1, 0},
      {"(a(b)c\\)) rest", true, TokenKind::literal, 9, 0},
      {"(unterminated", false, TokenKind::literal, 0, 0},
      {"(ends in escape\\)", false, TokenKind::literal, 0, 0},
      {"<41 42>", true, TokenKind::hex, 7, 0},
      {"<4G>", false, TokenKind::hex, 0, 0},
      {"<41", false, TokenKind::hex, 0, 0},
      {"<<", true, TokenKind::dict_open, 2, 0},
      {">>", true, TokenKind::dict_close, 2, 0},
      {">", false, TokenKind::dict_close, 0, 0},
      {"[", true, TokenKind::array_open, 1, 0},
      {")", false, TokenKind::keyword, 0, 0},
      {"{", false, TokenKind::keyword, 0, 0},
      {"%comment", false, TokenKind::keyword, 0, 0},
      {"", false, TokenKind::keyword, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    Token t;
    // ASSERT ends the test on a mismatch, so a case that should have failed never has its unset
    // token fields inspected.
    ASSERT_EQ(token_read(c.input, 0, &t), c.ok);
    // Failing rows hold only placeholder kinds and ends, so nothing more is checked for them.
    if (!c.ok) continue;
    EXPECT_EQ(t.kind, c.kind);
    EXPECT_EQ(t.end, c.end);
    if (c.kind == TokenKind::integer) {
      EXPECT_EQ(t.value, c.value);
    }
  }
}

TEST(Lexer, WhiteSpaceKeywordsAndDigits) {
  // The five white-space bytes take offsets 0 to 4. "% comment" ends at the LF at 14, and "%x"
  // ends at the CR at 17. The x at 18 is the first byte that is neither white space nor part of a
  // comment.
  EXPECT_EQ(skip_white(" \t\r\n\f% comment\n%x\rx", 0), 18u);
  // A comment with no line end runs to the end of the input, which is 12 here.
  EXPECT_EQ(skip_white("% to the end", 0), 12u);
  EXPECT_EQ(skip_white(std::string("\0 a", 3), 0), 2u) << "NUL is white space";
  // A keyword matches only when a delimiter or the end of input follows it. So "obj<<" and "obj"
  // match, "objx" is a longer word, and an offset past the end gives false.
  EXPECT_TRUE(keyword_at("obj<<", 0, "obj"));
  EXPECT_TRUE(keyword_at("obj", 0, "obj"));
  EXPECT_FALSE(keyword_at("objx", 0, "obj"));
  EXPECT_FALSE(keyword_at("ob", 0, "obj"));
  EXPECT_FALSE(keyword_at("obj", 4, "obj"));
  size_t pos = 0;
  uint64_t v = 0;
  // With a limit of 10 digits, all ten are read, including the leading zero. The value is
  // 123456789, and pos stops at the space, at 10.
  EXPECT_TRUE(parse_digits("0123456789 ", pos, 10, &v));
  EXPECT_EQ(v, 123456789u);
  EXPECT_EQ(pos, 10u);
  pos = 0;
  // On failure, pos is left where it started, so callers can retry from the same place.
  EXPECT_FALSE(parse_digits("01234567890", pos, 10, &v)) << "eleven digits";
  EXPECT_EQ(pos, 0u);
  EXPECT_FALSE(parse_digits("x", pos, 10, &v));
}

TEST(Lexer, StringCodecs) {
  struct Case {
    std::string input;
    bool ok;
    std::string bytes;
  } cases[] = {
      {"(plain)", true, "plain"},
      {"(a\\(b\\)c)", true, "a(b)c"},
      {"(\\n\\r\\t\\b\\f\\\\)", true, "\n\r\t\b\f\\"},
      {"(\\101\\7\\0101)", true, std::string("A\x07\x08") + "1"},
      {"(line\\\r\ncontinued)", true, "linecontinued"},
      {"(cr\r\nlf)", true, "cr\nlf"},
      {"(nested (parens))", true, "nested (parens)"},
      {"(open", false, ""},
      {"<48 65 6c6C6f>", true, "Hello"},
      {"<414>", true, "A@"},
      {"<>", true, ""},
      {"<4x>", false, ""},
      {"<41", false, ""},
  };
  // Each row goes to the literal or the hex decoder. Octal escapes take at most three digits, so
  // "\\0101" yields byte 010 and then a literal '1'. A backslash before CR LF drops both bytes,
  // and a bare CR LF inside the string becomes LF. An odd hex digit count pads the last digit with
  // 0, so "<414>" gives 0x41 and 0x40.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    std::string out;
    size_t pos = 0;
    // Every case input is non-empty, so input[0] exists.
    bool ok = c.input[0] == '(' ? literal_decode(c.input, pos, &out) : hex_decode(c.input, pos, &out);
    ASSERT_EQ(ok, c.ok);
    if (!ok) continue;
    EXPECT_EQ(out, c.bytes);
    // The decoder must consume the closing delimiter, leaving pos at the end of the input.
    EXPECT_EQ(pos, c.input.size());
  }
  std::string hex;
  // The length is passed explicitly, so the leading NUL byte is encoded too. Output is two
  // uppercase digits per byte.
  hex_append(&hex, "\x00\xAB\xff", 3);
  EXPECT_EQ(hex, "00ABFF");
}

// This builds depth openers followed by depth closers, for example nested(2, "[", "]") is "[[]]".
// The result is 2*depth bytes for one-byte tokens and 4*depth for "<<".
std::string nested(int depth, const char* open, const char* close) {
  std::string s;
  for (int i = 0; i < depth; i++) s += open;
  for (int i = 0; i < depth; i++) s += close;
  return s;
}

// The deepest accepted nesting is kLimits.max_depth, and one more level is refused for arrays and
// dictionaries alike. A reference needs a non-negative number, a generation of at most 65535 and a
// standalone "R". Otherwise the value is just the first integer, ending at 2. The "]" inside
// "(a])" does not close the array. The comment in "<< % comment >>\n>>" hides the first ">>", so
// the dictionary ends at 18.
TEST(Values, KindsAndExtents) {
  const int deepest = kLimits.max_depth;
  struct Case {
    std::string input;
    bool ok;
    ValueKind kind;
    size_t end;
  } cases[] = {
      {"  12 0 R rest", true, ValueKind::ref, 8},
      {"12 65535 R", true, ValueKind::ref, 10},
      {"12 65536 R", true, ValueKind::integer, 2},  // the generation is past its limit
      {"-12 0 R", true, ValueKind::integer, 3},
      {"12 -1 R", true, ValueKind::integer, 2},
      {"12 0 Rx", true, ValueKind::integer, 2},
      {"12 0", true, ValueKind::integer, 2},
      {"3.25", true, ValueKind::real, 4},
      {"true", true, ValueKind::boolean, 4},
      {"null", true, ValueKind::null, 4},
      {"endobj", true, ValueKind::keyword, 6},
      {"/Type/Page", true, ValueKind::name, 5},
      {"(s)", true, ValueKind::string, 3},
      {"<00>", true, ValueKind::hex, 4},
      {"[1 (a]) <<>> [2]]x", true, ValueKind::array, 17},
      {"<< /A [1 2] /B << /C 3 0 R >> >>", true, ValueKind::dict, 32},
      {"<< % comment >>\n>>", true, ValueKind::dict, 18},
      {"[1 2", false, ValueKind::none, 0},
      {"[1 >>", false, ValueKind::none, 0},
      {"<< /A ]", false, ValueKind::none, 0},
      {"]", false, ValueKind::none, 0},
      {"[ { ]", false, ValueKind::none, 0},
      {nested(deepest, "[", "]"), true, ValueKind::array, 2 * static_cast<size_t>(deepest)},
      {nested(deepest + 1, "[", "]"), false, ValueKind::none, 0},
      {nested(deepest + 1, "<<", ">>"), false, ValueKind::none, 0},
      {"", false, ValueKind::none, 0},
  };
  for (const auto& c : cases) {
    // Only the first 40 bytes are traced, because the nested inputs are long.
    SCOPED_TRACE(c.input.substr(0, 40));
    Value v;
    ASSERT_EQ(value_read(c.input, 0, &v), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(v.kind, c.kind);
    EXPECT_EQ(v.end, c.end);
  }
  Value ref;
  // A reference value exposes its object number and generation as separate fields.
  ASSERT_TRUE(value_read("7 3 R", 0, &ref));
  EXPECT_EQ(ref.number, 7);
  EXPECT_EQ(ref.generation, 3u);
}

// The dictionary repeats /Length, so a lookup must stop at the first match. /T holds an escaped
// parenthesis that string_decode must resolve.
TEST(Values, DictionaryLookups) {
  const std::string s = "<< /Length 5 0 R /Filter /FlateDecode /ID [<01> (two)] /T (x\\)y) /Length 9 >>";
  Value dict, v;
  ASSERT_TRUE(value_read(s, 0, &dict));
  ASSERT_EQ(dict_get(s, dict, "Length", &v), Find::found);
  EXPECT_EQ(v.kind, ValueKind::ref) << "the first entry wins";
  EXPECT_EQ(dict_get(s, dict, "Len", &v), Find::absent);
  EXPECT_EQ(dict_get(s, dict, "Filter", &v), Find::found);
  EXPECT_TRUE(name_is(s, v, "FlateDecode"));
  std::string text;
  ASSERT_EQ(dict_get(s, dict, "T", &v), Find::found);
  EXPECT_TRUE(string_decode(s, v, &text));
  EXPECT_EQ(text, "x)y");

  // Raw-text forms over the same dictionary.
  std::string_view raw;
  int64_t number = 0, generation = 0;
  // The raw form returns the text span of the value that follows the key, and the key is searched
  // with its slash.
  ASSERT_TRUE(dict_find(s, 0, "/Length", &raw));
  // "5 0 R" parses as a reference, but value_integer refuses it because the text is more than one
  // integer.
  EXPECT_TRUE(value_reference(raw, &number, &generation));
  EXPECT_EQ(number, 5);
  EXPECT_FALSE(value_integer(raw, &number));
  ASSERT_TRUE(dict_find(s, 0, "/ID", &raw));
  // This takes the first string of the array. The hex string <01> decodes to the single byte 0x01,
  // so the literal "(two)" is never reached.
  EXPECT_TRUE(value_first_string(raw, &text));
  EXPECT_EQ(text, "\x01");
  std::string_view name;
  ASSERT_TRUE(dict_find(s, 0, "/Filter", &raw));
  EXPECT_TRUE(value_name(raw, &name));
  EXPECT_EQ(name, "FlateDecode");
  EXPECT_FALSE(dict_find(s, 0, "Length", &raw)) << "raw keys carry their slash";
  // Surrounding white space is allowed, but two integers are refused, as the next check shows.
  EXPECT_TRUE(value_integer(" -3904 ", &number));
  EXPECT_EQ(number, -3904);
  EXPECT_FALSE(value_integer("12 13", &number));
  EXPECT_TRUE(value_is_null(" null\n"));

  // A bare word as a value, or a key that is not a name, is damage.
  const std::string bad = "<< /A 1 /B word /C 2 >>";
  ASSERT_TRUE(value_read(bad, 0, &dict));
  // /A is found because it comes before the bare word. /C lies past that word, so its lookup
  // reports malformed rather than found or absent.
  EXPECT_EQ(dict_get(bad, dict, "A", &v), Find::found);
  EXPECT_EQ(dict_get(bad, dict, "C", &v), Find::malformed);
  const std::string not_name = "<< (k) 1 >>";
  ASSERT_TRUE(value_read(not_name, 0, &dict));
  // A string in key position makes the dictionary malformed even though its text matches the key
  // asked for.
  EXPECT_EQ(dict_get(not_name, dict, "k", &v), Find::malformed);
}

TEST(Text, Utf8) {
  EXPECT_EQ(text_to_utf8("plain"), "plain");
  // After FE FF, the bytes are read as big-endian 16-bit units. A surrogate pair becomes one
  // four-byte UTF-8 sequence.
  EXPECT_EQ(text_to_utf8(std::string("\xFE\xFF\x00\x41\x00\xE9\xD8\x3D\xDE\x00", 10)), "A\xC3\xA9\xF0\x9F\x98\x80");
  // A high surrogate followed by a non-surrogate becomes the replacement sequence EF BF BD, and
  // decoding goes on with the next unit.
  EXPECT_EQ(text_to_utf8(std::string("\xFE\xFF\xD8\x3D\x00\x41", 6)),
            "\xEF\xBF\xBD"
            "A")
      << "unpaired surrogate";
  // A UTF-8 byte-order mark is stripped, and the rest is passed through.
  EXPECT_EQ(text_to_utf8("\xEF\xBB\xBFok"), "ok");
  EXPECT_EQ(text_to_utf8("\x80\xA0\xE9"), "\xE2\x80\xA2\xE2\x82\xAC\xC3\xA9") << "PDFDocEncoding";
  // A NUL byte ends the text, so anything after it is dropped.
  EXPECT_EQ(text_to_utf8(std::string("cut\0here", 8)), "cut");
}

// A header is "N G obj" with obj as a separate word, though a delimiter such as "<<" may follow at
// once. Leading white space and comments are skipped. Eleven-digit numbers, negative numbers and
// generations above 65535 are refused.
TEST(Objects, HeadersAndValues) {
  struct Case {
    std::string input;
    bool ok;
    int64_t number;
    int64_t generation;
  } cases[] = {
      {"12 0 obj", true, 12, 0},          {"  % c\n12 65535 obj<<>>", true, 12, 65535},
      {"12 65536 obj", false, 0, 0},      {"12 0obj", false, 0, 0},
      {"12 0 objx", false, 0, 0},         {"12obj", false, 0, 0},
      {"99999999999 0 obj", false, 0, 0},  // eleven digits
      {"-1 0 obj", false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    size_t pos = 0;
    int64_t n = 0, g = 0;
    ASSERT_EQ(object_header(c.input, pos, &n, &g), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(n, c.number);
    EXPECT_EQ(g, c.generation);
  }

  // "junk\n" is 5 bytes, so object 7's header starts at 5. Reading from offset 4, the newline,
  // skips white space to reach the header.
  const std::string file = "junk\n7 2 obj\n<< /A 1 >>\nendobj\n8 0 obj\nendobj\n";
  Value v;
  size_t header = 0;
  int64_t generation = 0;
  // The object number passed in must match the header. The header offset and generation are
  // reported back.
  ASSERT_TRUE(object_value(file, 4, 7, &v, &header, &generation));
  EXPECT_EQ(v.kind, ValueKind::dict);
  EXPECT_EQ(header, 5u);
  EXPECT_EQ(generation, 2);
  EXPECT_FALSE(object_value(file, 4, 8, &v)) << "the header names another object";
  // Object 8 has only "endobj" before its end, so no value is found and the read is refused.
  EXPECT_FALSE(object_value(file, file.find("8 0 obj"), 8, &v)) << "no value";
  EXPECT_FALSE(object_value(file, file.size(), 7, &v)) << "offset at the end";
}

// The data begins after "stream" and its CR LF. /Length 5 sets the end, and l.end lands just past
// "endobj".
TEST(Objects, StreamLayout) {
  const std::string direct = "4 0 obj\n<< /Length 5 >>\nstream\r\nHello\nendstream\nendobj";
  ObjectLayout l;
  ASSERT_TRUE(object_parse(direct, 0, nullptr, &l));
  EXPECT_TRUE(l.is_stream);
  EXPECT_EQ(direct.substr(l.data_begin, l.data_end - l.data_begin), "Hello");
  EXPECT_EQ(l.end, direct.size());

  // A wrong /Length falls back to the bytes before "endstream".
  const std::string wrong = "4 0 obj\n<< /Length 99 >>\nstream\nHello\r\nendstream\nendobj";
  ASSERT_TRUE(object_parse(wrong, 0, nullptr, &l));
  EXPECT_EQ(wrong.substr(l.data_begin, l.data_end - l.data_begin), "Hello");

  // An indirect /Length through the lookup.
  const std::string indirect = "4 0 obj\n<< /Length 5 0 R >>\nstream\nab\nendstreamX\nendstream\nendobj";
  // The lookup receives the number and generation of a referenced length. It returns false when it
  // cannot supply one.
  auto lookup = [](int64_t number, int64_t, int64_t* length) {
    if (number != 5) return false;
    *length = 13;
    return true;
  };
  ASSERT_TRUE(object_parse(indirect, 0, lookup, &l));
  // The 13 bytes from the lookup are "ab\nendstreamX" (3 plus 10). The data is taken by length
  // even though it contains "endstream".
  EXPECT_EQ(indirect.substr(l.data_begin, l.data_end - l.data_begin), "ab\nendstreamX");

  EXPECT_FALSE(object_parse("4 0 obj\n<< >>\nstream\nno end", 0, nullptr, &l));
  EXPECT_FALSE(object_parse("4 0 obj\n(x)\n", 0, nullptr, &l)) << "no endobj";
  int64_t value = 0;
  // The header must match both the number and the generation. The value must be a direct integer,
  // so a reference is refused.
  EXPECT_TRUE(object_integer("5 0 obj 14 endobj", 0, 5, 0, &value));
  EXPECT_EQ(value, 14);
  EXPECT_FALSE(object_integer("5 0 obj 14 endobj", 0, 5, 1, &value));
  EXPECT_FALSE(object_integer("5 0 obj 1 0 R endobj", 0, 5, 0, &value));
}

// A file body, then cross-reference sections appended by the tests.
struct Builder {
  // "%PDF-1.4\n" is 9 bytes, so object 1 sits at offset 9. That is why the entries below point at
  // 9.
  std::string data = "%PDF-1.4\n1 0 obj\n<< >>\nendobj\n";

  // A section with the given subsection lines and trailer keys; returns its
  // offset.
  size_t section(const std::string& subsections, const std::string& trailer) {
    // This returns the offset of "xref", which is what startxref must name.
    size_t at = data.size();
    data += "xref\n" + subsections + "trailer\n<< " + trailer + " >>\n";
    return at;
  }
  // Being const, finish can append different startxref values to the same body.
  std::string finish(size_t startxref) const { return data + "startxref\n" + std::to_string(startxref) + "\n%%EOF\n"; }
};

// Each entry is a classic 20-byte line: a 10-digit offset, a 5-digit generation, the type, a space
// and LF.
std::string entry(uint64_t offset, int generation, char type) {
  char line[32];
  snprintf(line, sizeof line, "%010llu %05d %c \n", static_cast<unsigned long long>(offset), generation, type);
  return line;
}

// This finds the last startxref in the whole file and reads the chain from there. A startxref
// failure is returned unchanged.
XrefStatus read_chain(const std::string& file, XrefTable* table) {
  uint64_t start = 0;
  XrefStatus st = startxref_find(file, file.size(), &start);
  return st == XrefStatus::ok ? xref_read(file, start, table) : st;
}

TEST(Xref, ChainNewestWins) {
  Builder b;
  // The old section lists objects 0 to 2. The newer one has separate one-entry subsections for 1,
  // 2 and 5.
  size_t old_section = b.section("0 3\n" + entry(0, 65535, 'f') + entry(9, 0, 'n') + entry(30, 0, 'n'), "/Size 3");
  size_t newer = b.section("1 1\n" + entry(9, 1, 'n') + "2 1\n" + entry(0, 1, 'f') + "5 1\n" + entry(40, 0, 'n'),
                           "/Size 6 /Prev " + std::to_string(old_section));
  XrefTable t;
  ASSERT_EQ(read_chain(b.finish(newer), &t), XrefStatus::ok);
  EXPECT_EQ(t.startxref, newer);
  // /Size 6 gives six entries. Objects 3 and 4, listed by neither section, stay unlisted.
  ASSERT_EQ(t.entries.size(), 6u);
  EXPECT_EQ(t.entries[0].kind, EntryKind::free);
  EXPECT_EQ(t.entries[1].generation, 1u) << "the newer section wins";
  EXPECT_EQ(t.entries[2].kind, EntryKind::free) << "freed by the newer section";
  EXPECT_EQ(t.entries[3].kind, EntryKind::unlisted);
  EXPECT_EQ(t.entries[5].offset, 40u);
  EXPECT_EQ(t.trailers.size(), 2u);
  // Object 5 is the highest in-use number, and both trailers are kept.
  EXPECT_EQ(t.highest_in_use, 5);
}

TEST(Xref, WriterQuirksAreRead) {
  // "0 3" run on into the first entry, and a point after the first number.
  Builder b;
  std::string entries = entry(0, 65535, 'f') + entry(9, 0, 'n') + entry(30, 0, 'n');
  // There is no line break after "3", so the first entry follows the count directly.
  size_t at = b.section("0. 3" + entries.substr(0, entries.size()), "/Size 3");
  XrefTable t;
  ASSERT_EQ(read_chain(b.finish(at), &t), XrefStatus::ok);
  ASSERT_EQ(t.entries.size(), 3u);
  EXPECT_EQ(t.entries[2].offset, 30u);
}

TEST(Xref, Refusals) {
  const std::string good_entries = "0 2\n" + entry(0, 65535, 'f') + entry(9, 0, 'n');
  auto one = [&](const std::string& subsections, const std::string& trailer) {
    Builder b;
    size_t at = b.section(subsections, trailer);
    return b.finish(at);
  };
  // self is taken before the section is appended, so /Prev points back at this same section.
  Builder looped;
  size_t self = looped.data.size();
  looped.section(good_entries, "/Size 2 /Prev " + std::to_string(self));
  // This body has no section, so offset 9 names object 1 and offset 3 falls inside the header
  // line.
  Builder object_at_start;

  struct Case {
    const char* name;
    std::string file;
    XrefStatus expected;
  } cases[] = {
      {"good", one(good_entries, "/Size 2"), XrefStatus::ok},
      {"generation 65535", one("0 1\n" + entry(9, 65535, 'n'), "/Size 1"), XrefStatus::ok},
      {"generation 65536", one("0 1\n0000000009 65536 n \n", "/Size 1"), XrefStatus::malformed},
      {"eleven-digit offset", one("0 1\n00000000009 00000 n \n", "/Size 1"), XrefStatus::malformed},
      {"type x", one("0 1\n0000000009 00000 x \n", "/Size 1"), XrefStatus::malformed},
      {"type nn", one("0 1\n0000000009 00000 nn\n", "/Size 1"), XrefStatus::malformed},
      {"short table", one("0 3\n" + entry(9, 0, 'n'), "/Size 3"), XrefStatus::malformed},
      {"count beyond the file", one("0 999999999\n" + entry(9, 0, 'n'), "/Size 3"), XrefStatus::malformed},
      {"number beyond the file", one("5000 1\n" + entry(9, 0, 'n'), "/Size 5001"), XrefStatus::malformed},
      {"/Size 0", one(good_entries, "/Size 0"), XrefStatus::malformed},
      {"/Size not a number", one(good_entries, "/Size /Two"), XrefStatus::malformed},
      {"/Size past the limit", one(good_entries, "/Size " + std::to_string(kLimits.max_object_number + 2)),
       XrefStatus::malformed},
      {"/Size at the limit", one(good_entries, "/Size " + std::to_string(kLimits.max_object_number + 1)),
       XrefStatus::ok},
      {"/Prev loop", looped.finish(self), XrefStatus::malformed},
      {"/Prev past the end", one(good_entries, "/Size 2 /Prev 999999"), XrefStatus::malformed},
      {"/Prev negative", one(good_entries, "/Size 2 /Prev -5"), XrefStatus::malformed},
      {"/Prev 0 ends the chain", one(good_entries, "/Size 2 /Prev 0"), XrefStatus::ok},
      {"hybrid file whose stream is not there", one(good_entries, "/Size 2 /XRefStm 9"), XrefStatus::malformed},
      {"trailer not a dictionary", Builder{}.data + "xref\n" + good_entries + "trailer\n[1]\nstartxref\n29\n%%EOF",
       XrefStatus::malformed},
      {"unbalanced trailer", one(good_entries, "/Size 2 /A ["), XrefStatus::malformed},
      {"startxref at an object that is no cross-reference stream", object_at_start.finish(9), XrefStatus::malformed},
      {"startxref at garbage", object_at_start.finish(3), XrefStatus::malformed},
      {"startxref past the end", object_at_start.finish(99999), XrefStatus::bad_startxref},
      {"startxref without a number", object_at_start.data + "startxref\n%%EOF", XrefStatus::bad_startxref},
      {"no startxref", object_at_start.data, XrefStatus::no_startxref},
      {"startxref too far from the end", one(good_entries, "/Size 2") + std::string(kLimits.tail_window, '\n'),
       XrefStatus::no_startxref},
  };
  // EXPECT lets every case run, and a fresh table is used for each one.
  for (const auto& c : cases) {
    XrefTable t;
    EXPECT_EQ(read_chain(c.file, &t), c.expected) << c.name;
  }
}

TEST(Xref, ObjectNumberLimitEdges) {
  // Numbers up to the limit are read when the file is large enough to hold
  // that many objects; one more is refused.
  const uint64_t last = static_cast<uint64_t>(kLimits.max_object_number);
  for (uint64_t first : {last, last + 1}) {
    SCOPED_TRACE(first);
    Builder b;
    // The padding makes the file longer than the object count. This lets the highest number pass
    // the "number beyond the file" check shown in Refusals.
    b.data += "%" + std::string(static_cast<size_t>(last) + 16, 'x') + "\n";
    size_t at = b.section(std::to_string(first) + " 1\n" + entry(9, 0, 'n'), "/Size 1");
    XrefTable t;
    ASSERT_EQ(read_chain(b.finish(at), &t), first == last ? XrefStatus::ok : XrefStatus::malformed);
    if (first == last) {
      // Object numbers 0 through last give last + 1 entries.
      EXPECT_EQ(t.entries.size(), last + 1);
    }
  }
}

TEST(Xref, SectionLimitEdges) {
  // Each section's /Prev names the one before it. The first section omits /Prev, since prev is 0
  // only before any section exists.
  for (size_t sections : {kLimits.max_sections, kLimits.max_sections + 1}) {
    SCOPED_TRACE(sections);
    Builder b;
    size_t prev = 0;
    for (size_t i = 0; i < sections; i++)
      prev = b.section("1 1\n" + entry(9, 0, 'n'), prev ? "/Size 2 /Prev " + std::to_string(prev) : "/Size 2");
    XrefTable t;
    EXPECT_EQ(read_chain(b.finish(prev), &t),
              sections <= kLimits.max_sections ? XrefStatus::ok : XrefStatus::malformed);
  }
}

TEST(Xref, StartxrefBeforeTheEndMarker) {
  Builder b;
  size_t at = b.section("0 1\n" + entry(0, 65535, 'f'), "/Size 1");
  // The extra startxref follows "%%EOF", so a search bounded by the marker skips it.
  std::string file = b.finish(at) + "startxref\n5\n";  // after "%%EOF": not the one a reader takes
  uint64_t offset = 0;
  size_t eof = eof_marker_find(file);
  ASSERT_NE(eof, std::string_view::npos);
  // Passing the marker offset as the end makes the search find the startxref before "%%EOF".
  // Passing the file size finds the trailing one, which names 5.
  ASSERT_EQ(startxref_find(file, eof, &offset), XrefStatus::ok);
  EXPECT_EQ(offset, at);
  ASSERT_EQ(startxref_find(file, file.size(), &offset), XrefStatus::ok);
  EXPECT_EQ(offset, 5u);
  EXPECT_EQ(eof_marker_find("no marker"), std::string_view::npos);
}

}  // namespace
