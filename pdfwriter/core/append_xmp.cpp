// Updating the XMP packet of a file that pages are appended to. The packet
// is copied as it is, except that the properties this run sets are removed
// from the rdf:Description elements (as attributes or as elements) and
// written again in one rdf:Description of their own at the end of rdf:RDF.
// The XML is read by a small strict tokenizer: anything it does not know
// (a document type declaration with its entities, unbalanced tags, text
// that is not UTF-8, no rdf:RDF) makes the update refuse the packet.
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdfwriter/core/append.h"

namespace {

constexpr std::string_view kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view kDc = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view kPdf = "http://ns.adobe.com/pdf/1.3/";
constexpr std::string_view kXmp = "http://ns.adobe.com/xap/1.0/";
constexpr size_t kMaxDepth = 256;

// Well-formed UTF-8 without NUL bytes.
bool utf8_ok(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t extra = 0;
    if (c == 0) return false;
    if (c < 0x80)
      extra = 0;
    else if (c >= 0xC2 && c <= 0xDF)
      extra = 1;
    else if (c >= 0xE0 && c <= 0xEF)
      extra = 2;
    else if (c >= 0xF0 && c <= 0xF4)
      extra = 3;
    else
      return false;
    if (s.size() - i - 1 < extra) return false;
    for (size_t k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// One attribute of a start tag: its whole text, its name and its value.
struct Attribute {
  std::string_view text;
  std::string_view name;
  std::string_view value;  // without the quotes, entities as written
};

struct StartTag {
  std::string_view name;
  std::vector<Attribute> attributes;
  bool empty = false;    // "<name ... />"
  size_t name_end = 0;   // offset of the end of the name in the tag text
  size_t close_at = 0;   // offset of "/>" or ">" in the tag text
};

// Parses the start tag tag ("<" ... ">").
bool start_tag_parse(std::string_view tag, StartTag* out) {
  size_t p = 1;
  while (p < tag.size() && !is_space(tag[p]) && tag[p] != '/' && tag[p] != '>') ++p;
  if (p == 1) return false;
  out->name = tag.substr(1, p - 1);
  out->name_end = p;
  for (;;) {
    size_t start = p;
    while (p < tag.size() && is_space(tag[p])) ++p;
    if (p >= tag.size()) return false;
    if (tag[p] == '>' || (tag[p] == '/' && p + 1 < tag.size() && tag[p + 1] == '>')) {
      out->empty = tag[p] == '/';
      out->close_at = start;
      return p + (out->empty ? 2 : 1) == tag.size();
    }
    if (p == start) return false;  // attributes are separated by white space
    size_t name_begin = p;
    while (p < tag.size() && !is_space(tag[p]) && tag[p] != '=' && tag[p] != '>' && tag[p] != '/') ++p;
    std::string_view name = tag.substr(name_begin, p - name_begin);
    while (p < tag.size() && is_space(tag[p])) ++p;
    if (name.empty() || p >= tag.size() || tag[p] != '=') return false;
    ++p;
    while (p < tag.size() && is_space(tag[p])) ++p;
    if (p >= tag.size() || (tag[p] != '"' && tag[p] != '\'')) return false;
    char quote = tag[p];
    size_t value_begin = ++p;
    while (p < tag.size() && tag[p] != quote) {
      if (tag[p] == '<') return false;
      ++p;
    }
    if (p >= tag.size()) return false;
    out->attributes.push_back({tag.substr(start, p + 1 - start), name, tag.substr(value_begin, p - value_begin)});
    ++p;
  }
}

// An element on the stack: its name, the namespaces it declares and what it
// is for the update.
struct Element {
  std::string_view name;
  std::vector<std::pair<std::string_view, std::string_view>> namespaces;  // prefix ("" = default), URI
  bool rdf = false;          // rdf:RDF
  bool description = false;  // rdf:Description directly in rdf:RDF
};

class Editor {
 public:
  Editor(std::string_view xml, const XmpFields& fields) : xml_(xml), fields_(fields) {}

  bool run(std::string* out) {
    if (!utf8_ok(xml_)) return false;
    size_t p = 0;
    while (p < xml_.size()) {
      if (xml_[p] != '<') {
        size_t next = xml_.find('<', p);
        if (next == std::string_view::npos) next = xml_.size();
        emit(xml_.substr(p, next - p));
        p = next;
        continue;
      }
      size_t end = 0;
      if (xml_.compare(p, 4, "<!--") == 0) {
        end = find_end(p + 4, "-->");
      } else if (xml_.compare(p, 9, "<![CDATA[") == 0) {
        end = find_end(p + 9, "]]>");
      } else if (xml_.compare(p, 2, "<?") == 0) {
        end = find_end(p + 2, "?>");
      } else if (xml_.compare(p, 2, "<!") == 0) {
        return false;  // a document type declaration, with entities of its own
      } else {
        end = tag_end(p);
      }
      if (end == std::string_view::npos) return false;
      std::string_view token = xml_.substr(p, end - p);
      p = end;
      if (token[1] == '/') {
        if (!end_tag(token)) return false;
      } else if (token[1] == '!' || token[1] == '?') {
        emit(token);
      } else if (!start_tag(token)) {
        return false;
      }
    }
    if (!stack_.empty() || !inserted_) return false;
    *out = std::move(out_);
    return true;
  }

 private:
  std::string_view xml_;
  const XmpFields& fields_;
  std::string out_;
  std::vector<Element> stack_;
  size_t skip_depth_ = 0;  // > 0: inside a removed property element
  std::string about_;      // rdf:about of the first description, as written
  bool about_seen_ = false;
  bool inserted_ = false;

  size_t find_end(size_t from, std::string_view marker) const {
    size_t at = xml_.find(marker, from);
    return at == std::string_view::npos ? at : at + marker.size();
  }

  // The end of a tag, past quoted attribute values.
  size_t tag_end(size_t p) const {
    char quote = 0;
    for (size_t i = p + 1; i < xml_.size(); ++i) {
      char c = xml_[i];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '<') {
        return std::string_view::npos;
      } else if (c == '>') {
        return i + 1;
      }
    }
    return std::string_view::npos;
  }

  void emit(std::string_view text) {
    if (skip_depth_ == 0) out_.append(text);
  }

  // The URI of a qualified name's prefix in the current scope ("" = none).
  std::string_view uri_of(std::string_view qname, bool attribute) const {
    size_t colon = qname.find(':');
    std::string_view prefix = colon == std::string_view::npos ? std::string_view() : qname.substr(0, colon);
    if (prefix.empty() && attribute) return {};
    if (prefix == "xml") return "http://www.w3.org/XML/1998/namespace";
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it)
      for (const auto& [bound, uri] : it->namespaces)
        if (bound == prefix) return uri;
    return {};
  }

  static std::string_view local_of(std::string_view qname) {
    size_t colon = qname.find(':');
    return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
  }

  // Whether (uri, local) is a property this run writes again.
  bool replaced(std::string_view uri, std::string_view local) const {
    if (uri == kDc)
      return (local == "title" && fields_.title) || (local == "creator" && fields_.author) ||
             (local == "description" && fields_.subject);
    if (uri == kPdf) return (local == "Keywords" && fields_.keywords) || (local == "Producer" && fields_.producer);
    if (uri == kXmp)
      return (local == "CreatorTool" && fields_.creator_tool) ||
             ((local == "ModifyDate" || local == "MetadataDate") && fields_.date);
    return false;
  }

  bool start_tag(std::string_view token) {
    StartTag tag;
    if (!start_tag_parse(token, &tag) || stack_.size() >= kMaxDepth) return false;
    Element element;
    element.name = tag.name;
    for (const Attribute& attribute : tag.attributes) {
      if (attribute.name == "xmlns")
        element.namespaces.emplace_back(std::string_view(), attribute.value);
      else if (attribute.name.substr(0, 6) == "xmlns:")
        element.namespaces.emplace_back(attribute.name.substr(6), attribute.value);
    }
    const Element* parent = stack_.empty() ? nullptr : &stack_.back();
    bool in_description = parent && parent->description;
    bool in_rdf = parent && parent->rdf;
    stack_.push_back(std::move(element));
    Element& self = stack_.back();
    std::string_view uri = uri_of(tag.name, false);
    std::string_view local = local_of(tag.name);

    if (skip_depth_ > 0) {
      ++skip_depth_;
    } else if (in_description && replaced(uri, local)) {
      skip_depth_ = 1;
    } else if (uri == kRdf && local == "RDF") {
      self.rdf = true;
      emit(token);
    } else if (in_rdf && uri == kRdf && local == "Description") {
      self.description = true;
      description_write(token, tag);
    } else {
      emit(token);
    }
    if (tag.empty) pop();
    return true;
  }

  // The description's start tag without the attributes this run replaces.
  void description_write(std::string_view token, const StartTag& tag) {
    std::string text(token.substr(0, tag.name_end));
    for (const Attribute& attribute : tag.attributes) {
      std::string_view uri = uri_of(attribute.name, true);
      std::string_view local = local_of(attribute.name);
      if (uri == kRdf && local == "about" && !about_seen_) {
        // Written again in double quotes.
        for (char c : attribute.value) {
          if (c == '"')
            about_.append("&quot;");
          else
            about_.push_back(c);
        }
        about_seen_ = true;
      }
      if (replaced(uri, local)) continue;
      text.append(attribute.text);
    }
    text.append(token.substr(tag.close_at));
    emit(text);
  }

  void pop() {
    if (skip_depth_ > 0) --skip_depth_;
    stack_.pop_back();
  }

  bool end_tag(std::string_view token) {
    size_t p = 2;
    while (p < token.size() && !is_space(token[p]) && token[p] != '>') ++p;
    std::string_view name = token.substr(2, p - 2);
    while (p < token.size() && is_space(token[p])) ++p;
    if (stack_.empty() || name != stack_.back().name || p + 1 != token.size()) return false;
    bool skipped = skip_depth_ > 0;
    if (stack_.back().rdf && !inserted_) {
      out_.append(description_new());
      inserted_ = true;
    }
    if (!skipped) emit(token);
    pop();
    return true;
  }

  static void escape_append(std::string* out, const char* value) {
    for (const char* c = value; *c; ++c) {
      unsigned char byte = static_cast<unsigned char>(*c);
      switch (byte) {
        case '&': out->append("&amp;"); break;
        case '<': out->append("&lt;"); break;
        case '>': out->append("&gt;"); break;
        case '"': out->append("&quot;"); break;
        case '\'': out->append("&apos;"); break;
        default:
          // Control characters other than tab and line ends cannot be in XML.
          if (byte >= 0x20 || byte == '\t' || byte == '\n' || byte == '\r') out->push_back(*c);
      }
    }
  }

  // The properties of this run in a description of their own.
  std::string description_new() const {
    std::string d = "<rdf:Description xmlns:rdf=\"";
    d.append(kRdf);
    d.append("\" rdf:about=\"").append(about_).append("\"");
    d.append(" xmlns:dc=\"").append(kDc).append("\" xmlns:pdf=\"").append(kPdf);
    d.append("\" xmlns:xmp=\"").append(kXmp).append("\">\n");
    auto alt = [&d](const char* property, const char* value) {
      if (!value) return;
      d.append(" <").append(property).append("><rdf:Alt><rdf:li xml:lang=\"x-default\">");
      escape_append(&d, value);
      d.append("</rdf:li></rdf:Alt></").append(property).append(">\n");
    };
    auto simple = [&d](const char* property, const char* value) {
      if (!value) return;
      d.append(" <").append(property).append(">");
      escape_append(&d, value);
      d.append("</").append(property).append(">\n");
    };
    alt("dc:title", fields_.title);
    if (fields_.author) {
      d.append(" <dc:creator><rdf:Seq><rdf:li>");
      escape_append(&d, fields_.author);
      d.append("</rdf:li></rdf:Seq></dc:creator>\n");
    }
    alt("dc:description", fields_.subject);
    simple("pdf:Keywords", fields_.keywords);
    simple("pdf:Producer", fields_.producer);
    simple("xmp:CreatorTool", fields_.creator_tool);
    simple("xmp:ModifyDate", fields_.date);
    simple("xmp:MetadataDate", fields_.date);
    d.append("</rdf:Description>\n");
    return d;
  }
};

}  // namespace

bool xmp_update(const char* xml, size_t length, const XmpFields& fields, std::string* out) {
  if (!xml) return false;
  Editor editor(std::string_view(xml, length), fields);
  std::string result;
  if (!editor.run(&result)) return false;
  *out = std::move(result);
  return true;
}
