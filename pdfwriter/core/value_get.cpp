// Named values: value_get reads a numeric property of the document by name
// (image size and resolution, text state, font metrics).
#include <cstring>

#include "pdfwriter/core/pdf_internal.h"
#include "pdfwriter/image/image_internal.h"

namespace {

// Kinds that value_get can answer. Rows of kind VALUE_OTHER are known names for which value_get
// returns nothing: reading one reports an argument error and hands back the modifier. Rows of kind
// VALUE_VERSION return 0 before any other check.
enum ValueKind {
  VALUE_OTHER,  // in the table, but no value behind it
  VALUE_VERSION,
  VALUE_IMAGE_WIDTH,
  VALUE_IMAGE_HEIGHT,
  VALUE_RESX,
  VALUE_RESY,
  VALUE_TEXT_X,
  VALUE_TEXT_Y,
  VALUE_FONT,
  VALUE_FONT_SIZE,
  VALUE_LEADING,
  VALUE_TEXT_RISE,
  VALUE_CHAR_SPACING,
  VALUE_WORD_SPACING,
  VALUE_HORIZ_SCALING,
  VALUE_TEXT_RENDERING,
  VALUE_CAP_HEIGHT,
  VALUE_ASCENDER,
  VALUE_DESCENDER,
  VALUE_CURRENT_X,
  VALUE_CURRENT_Y,
};

// Scope masks for the table. ALL holds all six scopes, PT holds page, pattern and template, DPT
// adds document to those, and NOT_OBJ is every scope except object.
constexpr uint32_t ALL =
    PDF_SCOPE_OBJECT | PDF_SCOPE_DOCUMENT | PDF_SCOPE_PAGE | PDF_SCOPE_PATTERN | PDF_SCOPE_TEMPLATE | PDF_SCOPE_PATH;
constexpr uint32_t OBJ = PDF_SCOPE_OBJECT;
constexpr uint32_t P = PDF_SCOPE_PAGE;
constexpr uint32_t PT = PDF_SCOPE_PAGE | PDF_SCOPE_PATTERN | PDF_SCOPE_TEMPLATE;
constexpr uint32_t DPT = PDF_SCOPE_DOCUMENT | PT;
constexpr uint32_t NOT_OBJ = ALL & ~PDF_SCOPE_OBJECT;

// One row of the lookup table. Only the image and font rows have no_modifier 0, because their
// modifier carries the image or font handle.
struct NamedValue {
  const char* name;
  int no_modifier;  // 1: the modifier must be 0
  uint32_t scopes;  // where the value may be read
  ValueKind kind;
};

// The 74 names, in their fixed order.
const NamedValue named_values[] = {
    {"compress", 1, ALL, VALUE_OTHER},
    {"flush", 1, ALL, VALUE_OTHER},
    {"resourcefile", 1, ALL, VALUE_OTHER},
    {"debug", 1, ALL, VALUE_OTHER},
    {"nodebug", 1, ALL, VALUE_OTHER},
    {"compatibility", 1, OBJ, VALUE_OTHER},
    {"prefix", 1, ALL, VALUE_OTHER},
    {"warning", 1, ALL, VALUE_OTHER},
    {"binding", 1, ALL, VALUE_OTHER},
    {"inerror", 1, ALL, VALUE_OTHER},
    {"floatdigits", 1, ALL, VALUE_OTHER},
    {"serial", 1, ALL, VALUE_OTHER},
    {"major", 1, ALL, VALUE_VERSION},
    {"minor", 1, ALL, VALUE_VERSION},
    {"revision", 1, ALL, VALUE_VERSION},
    {"version", 1, ALL, VALUE_OTHER},
    {"pagewidth", 1, P, VALUE_OTHER},
    {"pageheight", 1, P, VALUE_OTHER},
    {"CropBox.llx", 1, P, VALUE_OTHER},
    {"CropBox.lly", 1, P, VALUE_OTHER},
    {"CropBox.urx", 1, P, VALUE_OTHER},
    {"CropBox.ury", 1, P, VALUE_OTHER},
    {"BleedBox.llx", 1, P, VALUE_OTHER},
    {"BleedBox.lly", 1, P, VALUE_OTHER},
    {"BleedBox.urx", 1, P, VALUE_OTHER},
    {"BleedBox.ury", 1, P, VALUE_OTHER},
    {"TrimBox.llx", 1, P, VALUE_OTHER},
    {"TrimBox.lly", 1, P, VALUE_OTHER},
    {"TrimBox.urx", 1, P, VALUE_OTHER},
    {"TrimBox.ury", 1, P, VALUE_OTHER},
    {"ArtBox.llx", 1, P, VALUE_OTHER},
    {"ArtBox.lly", 1, P, VALUE_OTHER},
    {"ArtBox.urx", 1, P, VALUE_OTHER},
    {"ArtBox.ury", 1, P, VALUE_OTHER},
    {"FontAFM", 1, ALL, VALUE_OTHER},
    {"FontPFM", 1, ALL, VALUE_OTHER},
    {"FontOutline", 1, ALL, VALUE_OTHER},
    {"Encoding", 1, ALL, VALUE_OTHER},
    {"textx", 1, PT, VALUE_TEXT_X},
    {"texty", 1, PT, VALUE_TEXT_Y},
    {"font", 1, PT, VALUE_FONT},
    {"fontsize", 1, PT, VALUE_FONT_SIZE},
    {"leading", 1, PT, VALUE_LEADING},
    {"textrise", 1, PT, VALUE_TEXT_RISE},
    {"horizscaling", 1, DPT, VALUE_HORIZ_SCALING},
    {"textrendering", 1, PT, VALUE_TEXT_RENDERING},
    {"charspacing", 1, DPT, VALUE_CHAR_SPACING},
    {"wordspacing", 1, DPT, VALUE_WORD_SPACING},
    {"underline", 1, PT, VALUE_OTHER},
    {"overline", 1, PT, VALUE_OTHER},
    {"strikeout", 1, PT, VALUE_OTHER},
    {"fontname", 1, PT, VALUE_OTHER},
    {"fontencoding", 1, PT, VALUE_OTHER},
    {"capheight", 0, ALL, VALUE_CAP_HEIGHT},
    {"ascender", 0, ALL, VALUE_ASCENDER},
    {"descender", 0, ALL, VALUE_DESCENDER},
    {"nativeunicode", 1, ALL, VALUE_OTHER},
    {"fontwarning", 1, ALL, VALUE_OTHER},
    {"currentx", 1, PT, VALUE_CURRENT_X},
    {"currenty", 1, PT, VALUE_CURRENT_Y},
    {"fillrule", 1, PT, VALUE_OTHER},
    {"imagewarning", 1, ALL, VALUE_OTHER},
    {"inheritgstate", 1, ALL, VALUE_OTHER},
    {"passthrough", 1, ALL, VALUE_OTHER},
    {"imagewidth", 0, NOT_OBJ, VALUE_IMAGE_WIDTH},
    {"imageheight", 0, NOT_OBJ, VALUE_IMAGE_HEIGHT},
    {"resx", 0, NOT_OBJ, VALUE_RESX},
    {"resy", 0, NOT_OBJ, VALUE_RESY},
    {"openaction", 1, DPT, VALUE_OTHER},
    {"openmode", 1, DPT, VALUE_OTHER},
    {"bookmarkdest", 1, DPT, VALUE_OTHER},
    {"transition", 1, ALL, VALUE_OTHER},
    {"duration", 1, ALL, VALUE_OTHER},
    {"base", 1, DPT, VALUE_OTHER},
};
// Keeps the row count at 74, so adding or removing a row also means changing this check.
static_assert(sizeof named_values / sizeof named_values[0] == 74);

// Linear search by exact, case-sensitive strcmp. A null or unknown name gives nullptr, which
// value_get reports as an argument error.
const NamedValue* named_value_find(const char* name) {
  if (!name) return nullptr;
  for (const NamedValue& entry : named_values)
    if (std::strcmp(entry.name, name) == 0) return &entry;
  return nullptr;
}

// Size and resolution of image `index`. Returns false when there is no open
// image with that handle.
bool image_value(PdfDoc* doc, ValueKind kind, int index, float* value) {
  // A handle with no open image gives null here, and so does the -1 that modifier_index returns
  // for an unusable modifier.
  PdfImage* image = image_slot(doc, index);
  if (!image) return false;
  switch (kind) {
    // As the picture stands upright on the page.
    case VALUE_IMAGE_WIDTH:
      *value = image_upright_width(image);
      break;
    case VALUE_IMAGE_HEIGHT:
      *value = image_upright_height(image);
      break;
    case VALUE_RESX:
      *value = image_upright_resx(image);
      break;
    // VALUE_RESY and any other kind end up here, so callers pass only the four image kinds.
    default:
      *value = image_upright_resy(image);
      break;
  }
  return true;
}

// Metric of font `index` in font units x 0.001. Returns false when there is
// no font with that number.
bool font_metric_value(PdfDoc* doc, ValueKind kind, int index, float* value) {
  const PdfFont* font = font_get(doc, index);
  if (!font) return false;
  // Any kind other than cap height or ascender reads the descender. The stored integer is scaled
  // by 0.001, so a cap_height of 718 reads as 0.718.
  int metric = kind == VALUE_CAP_HEIGHT ? font->cap_height : kind == VALUE_ASCENDER ? font->ascender : font->descender;
  *value = static_cast<float>(metric) * 0.001f;
  return true;
}

// The modifier as an index (truncated); -1 when it is no usable number.
int modifier_index(float modifier) {
  // The negated range test also rejects NaN, because every comparison with NaN is false. The
  // conversion truncates toward zero: 3.7 gives 3 and -0.5 gives 0.
  if (!(modifier > -2147483648.0f && modifier < 2147483648.0f)) return -1;
  return static_cast<int>(modifier);
}

}  // namespace

// Returns the named value. On failure it returns 0 or the modifier, and the error goes through
// error_report.
float value_get(PdfDoc* doc, const char* name, float modifier) {
  const NamedValue* entry = named_value_find(name);
  // Version rows are answered before doc_valid is checked, so they give 0 even when the document
  // is not valid.
  if (entry && entry->kind == VALUE_VERSION) return 0.0f;
  if (!doc_valid(doc)) return 0.0f;
  // An unknown name is reported by itself, or as "no name" when it is null or empty, and the
  // modifier comes back unchanged.
  if (!entry) {
    if (!name || !*name)
      error_report(doc, PDF_ERR_ARGUMENT, "value_get: no name");
    else
      error_report(doc, PDF_ERR_ARGUMENT, "%s", name);
    return modifier;
  }

  // The innermost scope on the scope stack must be one of the row's scopes. A mismatch is
  // reported, and the code still goes on to read the value.
  if (!(doc->scope[doc->scope_top] & entry->scopes))
    error_report(doc, PDF_ERR_SCOPE, "%s %s %s", entry->name, "get", scope_name(doc));
  // A non-zero modifier on a row that takes none is reported in the same way, and the read
  // continues.
  if (entry->no_modifier && modifier != 0)
    error_report(doc, PDF_ERR_ARGUMENT, "%f %s", static_cast<double>(modifier), entry->name);

  // Text and position values come from the graphics state at the current level.
  const PdfGState& state = doc->gstate[doc->gstate_level];
  const PdfTextState& text = state.text;
  // Computed for every kind, but only the image and font rows use it.
  int index = modifier_index(modifier);
  float value = 0;
  switch (entry->kind) {
    case VALUE_IMAGE_WIDTH:
    case VALUE_IMAGE_HEIGHT:
    case VALUE_RESX:
    case VALUE_RESY:
      // When the handle has no image, the truncated index and the name are reported and the result
      // is 0.
      if (!image_value(doc, entry->kind, index, &value)) {
        error_report(doc, PDF_ERR_ARGUMENT, "%d %s", index, entry->name);
        return 0.0f;
      }
      return value;
    case VALUE_CAP_HEIGHT:
    case VALUE_ASCENDER:
    case VALUE_DESCENDER:
      // When the font number is unknown, the truncated index and the name are reported and the
      // result is 0.
      if (!font_metric_value(doc, entry->kind, index, &value)) {
        error_report(doc, PDF_ERR_ARGUMENT, "%d %s", index, entry->name);
        return 0.0f;
      }
      return value;
    case VALUE_TEXT_X:
      return text.text_matrix[4];
    case VALUE_TEXT_Y:
      return text.text_matrix[5];
    case VALUE_FONT:
      return static_cast<float>(text.font);
    case VALUE_FONT_SIZE:
      return text.font_size;
    case VALUE_LEADING:
      return text.leading;
    case VALUE_TEXT_RISE:
      return text.rise;
    case VALUE_CHAR_SPACING:
      return text.char_spacing;
    case VALUE_WORD_SPACING:
      return text.word_spacing;
    case VALUE_HORIZ_SCALING:
      // The stored value is multiplied by 100, so a stored 1.0 reads as 100.
      return text.horiz_scaling * 100;
    case VALUE_TEXT_RENDERING:
      return static_cast<float>(text.rendering);
    case VALUE_CURRENT_X:
      return state.current_x;
    case VALUE_CURRENT_Y:
      return state.current_y;
    // Known names that have no value behind them fall through to the report below.
    case VALUE_OTHER:
    case VALUE_VERSION:
      break;
  }
  error_report(doc, PDF_ERR_ARGUMENT, "%s", entry->name);
  // As with an unknown name, the modifier is handed back.
  return modifier;
}
