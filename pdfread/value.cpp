/*
 * Reads PDF values as byte ranges over the caller's text. value_read classifies one token from
 * token_read; it widens an unsigned integer into a reference when "G R" follows, and skips a
 * dictionary or array to its balancing bracket through container_skip. dict_begin and dict_next
 * walk a dictionary entry by entry, each step resuming at the end of the previous value, and
 * dict_get returns the first entry whose key matches. The raw-text helpers at the end run
 * value_read again on a view of one value, so their offsets count from the start of that view.
 */
#include "pdfread/value.h"

#include "pdfread/lexer.h"
#include "pdfread/limits.h"

namespace pdfread {

namespace {

bool is_container_open(TokenKind k) { return k == TokenKind::dict_open || k == TokenKind::array_open; }

// The container opened by `open`: its end after the balancing bracket.
// Iterative, with the open brackets on a bounded stack.
bool container_skip(std::string_view s, const Token& open, size_t* end) {
  // The opening bracket takes slot 0, and the check before each push keeps depth within
  // kLimits.max_depth.
  TokenKind stack[kLimits.max_depth];
  int depth = 0;
  stack[depth++] = open.kind;
  size_t pos = open.end;
  while (depth > 0) {
    pos = skip_white(s, pos);
    Token t;
    // A token that cannot be read fails the skip, including running out of input before the
    // brackets balance.
    if (!token_read(s, pos, &t)) return false;
    if (is_container_open(t.kind)) {
      if (depth >= kLimits.max_depth) return false;
      stack[depth++] = t.kind;
    } else if (t.kind == TokenKind::dict_close) {
      // Depth is at least 1 here, so the pop stays in the stack; a close that does not match its
      // opener, as in "[ >>", fails.
      if (stack[--depth] != TokenKind::dict_open) return false;
    } else if (t.kind == TokenKind::array_close) {
      if (stack[--depth] != TokenKind::array_open) return false;
    }
    // Strings, names and numbers are consumed whole as single tokens, so a bracket inside a
    // literal such as "(])" never changes the depth.
    pos = t.end;
  }
  *end = pos;
  return true;
}

bool word_is(std::string_view s, const Token& t, std::string_view word) {
  return t.kind == TokenKind::keyword && s.substr(t.start, t.end - t.start) == word;
}

std::string_view trim(std::string_view v) {
  size_t b = 0, e = v.size();
  while (b < e && is_white(static_cast<unsigned char>(v[b]))) b++;
  while (e > b && is_white(static_cast<unsigned char>(v[e - 1]))) e--;
  return v.substr(b, e - b);
}

// The one value that makes up all of `v` (white space around it allowed).
bool whole_value(std::string_view v, Value* value) {
  // Fails if anything but white space follows the value: "12 0 R" is one reference value, while
  // "12 x" fails.
  return value_read(v, 0, value) && skip_white(v, value->end) == v.size();
}

}  // namespace

bool value_read(std::string_view s, size_t pos, Value* value) {
  pos = skip_white(s, pos);
  Token t;
  if (!token_read(s, pos, &t)) return false;
  *value = Value{};
  value->start = t.start;
  value->end = t.end;
  switch (t.kind) {
    case TokenKind::integer: {
      value->kind = ValueKind::integer;
      value->number = t.value;
      // A signed integer such as "-3" cannot begin a reference, so no look-ahead is done for it.
      if (t.signed_) return true;
      // "N G R" is a reference.
      Token generation, r;
      size_t at = skip_white(s, t.end);
      // When the look-ahead fails, the value stays an integer ending after its first token: for "5
      // 0 obj" the generation 0 is read but "obj" is not R, so the result is the integer 5.
      if (!token_read(s, at, &generation) || generation.kind != TokenKind::integer || generation.signed_ ||
          generation.value > static_cast<int64_t>(kLimits.max_generation))
        return true;
      at = skip_white(s, generation.end);
      if (!token_read(s, at, &r) || !word_is(s, r, "R")) return true;
      value->kind = ValueKind::ref;
      value->generation = static_cast<uint32_t>(generation.value);
      // The reference spans all three tokens: for "12 0 R", start is at "1", end is after "R", and
      // number stays 12.
      value->end = r.end;
      return true;
    }
    case TokenKind::real:
      value->kind = ValueKind::real;
      return true;
    case TokenKind::name:
      value->kind = ValueKind::name;
      return true;
    case TokenKind::literal:
      value->kind = ValueKind::string;
      return true;
    case TokenKind::hex:
      value->kind = ValueKind::hex;
      return true;
    case TokenKind::keyword:
      if (word_is(s, t, "true") || word_is(s, t, "false"))
        value->kind = ValueKind::boolean;
      else if (word_is(s, t, "null"))
        value->kind = ValueKind::null;
      else
        value->kind = ValueKind::keyword;
      return true;
    case TokenKind::dict_open:
    case TokenKind::array_open:
      value->kind = t.kind == TokenKind::dict_open ? ValueKind::dict : ValueKind::array;
      // The end set from the opening token is replaced by the position after the balancing
      // bracket.
      return container_skip(s, t, &value->end);
    default:
      return false;  // a closing bracket
  }
}

bool name_is(std::string_view s, const Value& name, std::string_view key) {
  // The length must be the key plus its slash: "/Type" is 5 bytes for "Type". Bytes are compared
  // raw, so a name written with a #xx escape does not match.
  return name.kind == ValueKind::name && name.end - name.start == key.size() + 1 &&
         s.substr(name.start + 1, key.size()) == key;
}

DictIter dict_begin(std::string_view s, const Value& dict) {
  DictIter iter;
  iter.s = s;
  // start + 2 steps past "<<"; for a value of another kind, failed is set, so this position is
  // never used.
  iter.pos = dict.start + 2;
  iter.failed = dict.kind != ValueKind::dict;
  return iter;
}

bool dict_next(DictIter* iter, Value* key, Value* value) {
  if (iter->failed) return false;
  std::string_view s = iter->s;
  size_t pos = skip_white(s, iter->pos);
  // Reaching ">>" ends the walk without setting failed, which dict_get reports as absent.
  if (bytes_at(s, pos, ">>")) return false;
  Token t;
  // A key that is not a name, a value that cannot be read (as in "/A >>", where ">>" is a closing
  // bracket), or a bare keyword value fails the iterator for good.
  if (!token_read(s, pos, &t) || t.kind != TokenKind::name || !value_read(s, t.end, value) ||
      value->kind == ValueKind::keyword) {
    iter->failed = true;
    return false;
  }
  *key = Value{};
  key->kind = ValueKind::name;
  key->start = t.start;
  key->end = t.end;
  iter->pos = value->end;
  return true;
}

Find dict_get(std::string_view s, const Value& dict, std::string_view key, Value* value) {
  DictIter iter = dict_begin(s, dict);
  Value k, v;
  while (dict_next(&iter, &k, &v)) {
    if (name_is(s, k, key)) {
      *value = v;
      return Find::found;
    }
  }
  // Keys after a malformed entry are never reached, and a value that is not a dictionary also
  // reports malformed.
  return iter.failed ? Find::malformed : Find::absent;
}

bool string_decode(std::string_view s, const Value& value, std::string* out) {
  // The decoders start at the opening "(" or "<".
  size_t pos = value.start;
  if (value.kind == ValueKind::hex) return hex_decode(s, pos, out);
  if (value.kind == ValueKind::string) return literal_decode(s, pos, out);
  return false;
}

bool skip_value(std::string_view s, size_t& pos) {
  Value v;
  if (!value_read(s, pos, &v)) return false;
  pos = v.end;
  return true;
}

bool dict_find(std::string_view s, size_t dict_pos, std::string_view key, std::string_view* value) {
  Value dict, v;
  // The key must carry its slash, which is stripped before dict_get, since dict_get compares keys
  // without it.
  if (key.empty() || key[0] != '/' || !value_read(s, dict_pos, &dict) || dict.kind != ValueKind::dict ||
      dict_get(s, dict, key.substr(1), &v) != Find::found)
    return false;
  *value = s.substr(v.start, v.end - v.start);
  return true;
}

bool value_integer(std::string_view v, int64_t* out) {
  Value value;
  if (!whole_value(v, &value) || value.kind != ValueKind::integer) return false;
  *out = value.number;
  return true;
}

bool value_reference(std::string_view v, int64_t* number, int64_t* generation) {
  Value value;
  if (!whole_value(v, &value) || value.kind != ValueKind::ref) return false;
  *number = value.number;
  *generation = value.generation;
  return true;
}

bool value_name(std::string_view v, std::string_view* name) {
  // Trimming first lets substr(1) drop the "/" rather than leading white space.
  v = trim(v);
  Value value;
  if (!whole_value(v, &value) || value.kind != ValueKind::name) return false;
  *name = v.substr(1);
  return true;
}

// A plain text comparison after trimming; no value is parsed.
bool value_is_null(std::string_view v) { return trim(v) == "null"; }

bool value_string(std::string_view v, std::string* bytes) {
  Value value;
  // Cleared first, because string_decode appends.
  bytes->clear();
  return whole_value(v, &value) && string_decode(v, value, bytes);
}

bool value_first_string(std::string_view v, std::string* bytes) {
  Value array, first;
  // array.start + 1 steps past "["; for "[]" the read meets "]" and fails, and a first item that
  // is not a string fails in string_decode.
  if (!whole_value(v, &array) || array.kind != ValueKind::array || !value_read(v, array.start + 1, &first))
    return false;
  bytes->clear();
  return string_decode(v, first, bytes);
}

}  // namespace pdfread
