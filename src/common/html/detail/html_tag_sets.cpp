/*
 * Answers questions about tags from fixed lists, each checked by a linear search in tag_in, with
 * several predicates built from others. is_special_html takes in the headings, the void elements
 * and every tag read as text, and reconstructs_before excludes what closes_p, is_table_part and
 * content_mode pick out. Two predicates read a tag's raw attribute text through attribute_value.
 * has_html_encoding first decodes the character references that can spell a MIME type, so an
 * encoded value compares like its plain form. Nothing holds state, so the calls can come in any
 * order.
 */
#include "common/html/detail/html_tag_sets.hpp"

#include <algorithm>
#include <string>

namespace zelvo::html {
namespace {

// Returns the character's digit value in `base`, or -1 when it is no digit there.
int digit_value(char c, int base) {
  if (c >= '0' && c <= '9') return c - '0';
  // OR-ing in 0x20 lowercases an ASCII letter; a letter counts only in base 16, so an "a" in a
  // decimal reference ends the digits.
  const int lower = c | 0x20;
  if (base == 16 && lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  return -1;
}

// Decodes "&#NN;" or "&#xHH;" (the ";" is optional) at `at` into `out` and
// returns the offset after it. A character outside ASCII becomes DEL, which no
// MIME type contains.
std::size_t decode_numeric_reference(std::string_view value, std::size_t at, std::string& out) {
  // `at` is the "&" of an "&#" the caller found; an "x" or "X" after it selects hex.
  const bool hex = at + 2 < value.size() && (value[at + 2] | 0x20) == 'x';
  const int base = hex ? 16 : 10;
  std::size_t i = at + (hex ? 3 : 2);
  const std::size_t digits_begin = i;
  unsigned long code = 0;
  for (int digit; i < value.size() && (digit = digit_value(value[i], base)) >= 0; ++i) {
    // Once code reaches 0x110000, further digits are still consumed but not added, which keeps it
    // from overflowing; any such value becomes DEL below.
    if (code < 0x110000)
      code = code * static_cast<unsigned long>(base) + static_cast<unsigned long>(digit);
  }
  // With no digits, as in "&#;" or "&#xg", only the "&" is emitted and the caller copies the rest
  // as written.
  if (i == digits_begin) {
    out += '&';
    return at + 1;
  }
  if (i < value.size() && value[i] == ';') ++i;
  // Example: "&#x2F;" gives 47, a "/", and returns the offset after the ";". "&#0;" and "&#233;"
  // both give DEL.
  out += code > 0 && code < 0x80 ? static_cast<char>(code) : '\x7f';
  return i;
}

// Decodes the character references that can spell the letters, "/" and "+"
// of a MIME type: numeric ones, "&sol;" and "&plus;". Any other reference
// stays as written, which is enough to compare against a plain ASCII name.
std::string decode_mime_references(std::string_view value) {
  std::string out;
  std::size_t i = 0;
  while (i < value.size()) {
    // The names are matched exactly as written, case included.
    if (value.substr(i, 5) == "&sol;") {
      out += '/';
      i += 5;
    } else if (value.substr(i, 6) == "&plus;") {
      out += '+';
      i += 6;
    } else if (value.substr(i, 2) == "&#") {
      i = decode_numeric_reference(value, i, out);
    } else {
      // Everything else, including a named reference such as "&amp;", is copied byte for byte.
      out += value[i++];
    }
  }
  return out;
}

}  // namespace

bool tag_in(GumboTag tag, std::initializer_list<GumboTag> tags) {
  // A linear search over a short list; the order of the list does not matter.
  return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

bool is_heading(GumboTag tag) {
  return tag_in(
      tag, {GUMBO_TAG_H1, GUMBO_TAG_H2, GUMBO_TAG_H3, GUMBO_TAG_H4, GUMBO_TAG_H5, GUMBO_TAG_H6});
}

bool is_void(GumboTag tag) {
  return tag_in(tag, {GUMBO_TAG_AREA,   GUMBO_TAG_BASE,  GUMBO_TAG_BASEFONT, GUMBO_TAG_BGSOUND,
                      GUMBO_TAG_BR,     GUMBO_TAG_COL,   GUMBO_TAG_EMBED,    GUMBO_TAG_FRAME,
                      GUMBO_TAG_HR,     GUMBO_TAG_IMAGE, GUMBO_TAG_IMG,      GUMBO_TAG_INPUT,
                      GUMBO_TAG_KEYGEN, GUMBO_TAG_LINK,  GUMBO_TAG_META,     GUMBO_TAG_PARAM,
                      GUMBO_TAG_SOURCE, GUMBO_TAG_TRACK, GUMBO_TAG_WBR,      GUMBO_TAG_MENUITEM});
}

// style, xmp, iframe, noembed and noframes (RAWTEXT) and textarea and title (RCDATA) all end at
// their own end tag, so one raw_text mode serves both kinds; noscript is read as markup here.
ContentMode content_mode(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_SCRIPT:
      return ContentMode::script;
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_TITLE:
      return ContentMode::raw_text;
    case GUMBO_TAG_PLAINTEXT:
      return ContentMode::plaintext;
    default:
      return ContentMode::markup;
  }
}

bool closes_p(GumboTag tag) {
  // reconstructs_before rules out every tag in this set except xmp.
  return is_heading(tag) ||
         tag_in(tag,
                {GUMBO_TAG_ADDRESS, GUMBO_TAG_ARTICLE,  GUMBO_TAG_ASIDE,      GUMBO_TAG_BLOCKQUOTE,
                 GUMBO_TAG_CENTER,  GUMBO_TAG_DETAILS,  GUMBO_TAG_DIR,        GUMBO_TAG_DIV,
                 GUMBO_TAG_DL,      GUMBO_TAG_FIELDSET, GUMBO_TAG_FIGCAPTION, GUMBO_TAG_FIGURE,
                 GUMBO_TAG_FOOTER,  GUMBO_TAG_HEADER,   GUMBO_TAG_HGROUP,     GUMBO_TAG_MAIN,
                 GUMBO_TAG_MENU,    GUMBO_TAG_NAV,      GUMBO_TAG_OL,         GUMBO_TAG_P,
                 GUMBO_TAG_SECTION, GUMBO_TAG_SUMMARY,  GUMBO_TAG_UL,         GUMBO_TAG_PRE,
                 GUMBO_TAG_LISTING, GUMBO_TAG_FORM,     GUMBO_TAG_PLAINTEXT,  GUMBO_TAG_XMP,
                 GUMBO_TAG_HR});
}

bool is_formatting(GumboTag tag) {
  return tag_in(tag, {GUMBO_TAG_A, GUMBO_TAG_B, GUMBO_TAG_BIG, GUMBO_TAG_CODE, GUMBO_TAG_EM,
                      GUMBO_TAG_FONT, GUMBO_TAG_I, GUMBO_TAG_NOBR, GUMBO_TAG_S, GUMBO_TAG_SMALL,
                      GUMBO_TAG_STRIKE, GUMBO_TAG_STRONG, GUMBO_TAG_TT, GUMBO_TAG_U});
}

bool sets_marker(GumboTag tag) {
  return tag_in(tag, {GUMBO_TAG_APPLET, GUMBO_TAG_MARQUEE, GUMBO_TAG_OBJECT, GUMBO_TAG_TD,
                      GUMBO_TAG_TH, GUMBO_TAG_CAPTION, GUMBO_TAG_TEMPLATE});
}

bool is_table_part(GumboTag tag) {
  return tag_in(tag, {GUMBO_TAG_CAPTION, GUMBO_TAG_COL, GUMBO_TAG_COLGROUP, GUMBO_TAG_TBODY,
                      GUMBO_TAG_TD, GUMBO_TAG_TFOOT, GUMBO_TAG_TH, GUMBO_TAG_THEAD, GUMBO_TAG_TR});
}

bool is_special_html(GumboTag tag) {
  // Void elements and every element not read as markup come in through is_void and content_mode,
  // so br, script or textarea need no place in the list below.
  return is_heading(tag) || is_void(tag) || content_mode(tag) != ContentMode::markup ||
         tag_in(tag,
                {GUMBO_TAG_ADDRESS,    GUMBO_TAG_APPLET,     GUMBO_TAG_ARTICLE,  GUMBO_TAG_ASIDE,
                 GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_BODY,       GUMBO_TAG_BUTTON,   GUMBO_TAG_CAPTION,
                 GUMBO_TAG_CENTER,     GUMBO_TAG_COLGROUP,   GUMBO_TAG_DD,       GUMBO_TAG_DETAILS,
                 GUMBO_TAG_DIR,        GUMBO_TAG_DIV,        GUMBO_TAG_DL,       GUMBO_TAG_DT,
                 GUMBO_TAG_FIELDSET,   GUMBO_TAG_FIGCAPTION, GUMBO_TAG_FIGURE,   GUMBO_TAG_FOOTER,
                 GUMBO_TAG_FORM,       GUMBO_TAG_FRAMESET,   GUMBO_TAG_HEAD,     GUMBO_TAG_HEADER,
                 GUMBO_TAG_HGROUP,     GUMBO_TAG_HTML,       GUMBO_TAG_LI,       GUMBO_TAG_LISTING,
                 GUMBO_TAG_MARQUEE,    GUMBO_TAG_MENU,       GUMBO_TAG_MENUITEM, GUMBO_TAG_NAV,
                 GUMBO_TAG_NOSCRIPT,   GUMBO_TAG_OBJECT,     GUMBO_TAG_OL,       GUMBO_TAG_P,
                 GUMBO_TAG_PRE,        GUMBO_TAG_SECTION,    GUMBO_TAG_SELECT,   GUMBO_TAG_SUMMARY,
                 GUMBO_TAG_TABLE,      GUMBO_TAG_TBODY,      GUMBO_TAG_TD,       GUMBO_TAG_TEMPLATE,
                 GUMBO_TAG_TFOOT,      GUMBO_TAG_TH,         GUMBO_TAG_THEAD,    GUMBO_TAG_TR,
                 GUMBO_TAG_UL});
}

bool breaks_out_of_foreign_content(GumboTag tag, std::string_view attributes) {
  // Any of the three attributes counts even without a value, and names are matched ignoring ASCII
  // case: "<font COLOR>" breaks out, "<font id=x>" does not.
  if (tag == GUMBO_TAG_FONT) {
    return attribute_value(attributes, "color") || attribute_value(attributes, "face") ||
           attribute_value(attributes, "size");
  }
  return is_heading(tag) ||
         tag_in(tag, {GUMBO_TAG_B,     GUMBO_TAG_BIG,    GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_BODY,
                      GUMBO_TAG_BR,    GUMBO_TAG_CENTER, GUMBO_TAG_CODE,       GUMBO_TAG_DD,
                      GUMBO_TAG_DIV,   GUMBO_TAG_DL,     GUMBO_TAG_DT,         GUMBO_TAG_EM,
                      GUMBO_TAG_EMBED, GUMBO_TAG_HEAD,   GUMBO_TAG_HR,         GUMBO_TAG_I,
                      GUMBO_TAG_IMG,   GUMBO_TAG_LI,     GUMBO_TAG_LISTING,    GUMBO_TAG_MENU,
                      GUMBO_TAG_META,  GUMBO_TAG_NOBR,   GUMBO_TAG_OL,         GUMBO_TAG_P,
                      GUMBO_TAG_PRE,   GUMBO_TAG_RUBY,   GUMBO_TAG_S,          GUMBO_TAG_SMALL,
                      GUMBO_TAG_SPAN,  GUMBO_TAG_STRONG, GUMBO_TAG_STRIKE,     GUMBO_TAG_SUB,
                      GUMBO_TAG_SUP,   GUMBO_TAG_TABLE,  GUMBO_TAG_TT,         GUMBO_TAG_U,
                      GUMBO_TAG_UL,    GUMBO_TAG_VAR});
}

bool reconstructs_before(GumboTag tag) {
  // xmp must be answered first: it is in closes_p and is also read as raw text, and either would
  // return false below.
  if (tag == GUMBO_TAG_XMP) return true;
  if (closes_p(tag) || is_table_part(tag) || content_mode(tag) != ContentMode::markup) return false;
  // Everything not excluded returns true, unknown tags included: span, a and img do, while div
  // (closes_p), td (a table part) and textarea (raw text) do not.
  return !tag_in(tag, {GUMBO_TAG_LI,    GUMBO_TAG_DD,       GUMBO_TAG_DT,       GUMBO_TAG_TABLE,
                       GUMBO_TAG_HR,    GUMBO_TAG_PARAM,    GUMBO_TAG_SOURCE,   GUMBO_TAG_TRACK,
                       GUMBO_TAG_BASE,  GUMBO_TAG_BASEFONT, GUMBO_TAG_BGSOUND,  GUMBO_TAG_LINK,
                       GUMBO_TAG_META,  GUMBO_TAG_HTML,     GUMBO_TAG_HEAD,     GUMBO_TAG_BODY,
                       GUMBO_TAG_FRAME, GUMBO_TAG_FRAMESET, GUMBO_TAG_TEMPLATE, GUMBO_TAG_RB,
                       GUMBO_TAG_RTC,   GUMBO_TAG_RP,       GUMBO_TAG_RT});
}

// gumbo compares these tag names without their namespace when it works out
// its insertion mode, so an SVG or MathML element of such a name (a "select"
// or "td" inside an svg inside a table) trips its assertions and aborts the
// process. None of them is a real SVG or MathML element; they are dropped.
bool confuses_parser_as_foreign(GumboTag tag) {
  // Table parts come from is_table_part; the list adds the rest, table itself included.
  return is_table_part(tag) ||
         tag_in(tag,
                {GUMBO_TAG_TABLE,     GUMBO_TAG_SELECT,  GUMBO_TAG_OPTION,   GUMBO_TAG_OPTGROUP,
                 GUMBO_TAG_TEMPLATE,  GUMBO_TAG_HTML,    GUMBO_TAG_HEAD,     GUMBO_TAG_BODY,
                 GUMBO_TAG_FRAMESET,  GUMBO_TAG_FRAME,   GUMBO_TAG_INPUT,    GUMBO_TAG_KEYGEN,
                 GUMBO_TAG_TEXTAREA,  GUMBO_TAG_FORM,    GUMBO_TAG_BUTTON,   GUMBO_TAG_APPLET,
                 GUMBO_TAG_OBJECT,    GUMBO_TAG_MARQUEE, GUMBO_TAG_LI,       GUMBO_TAG_DD,
                 GUMBO_TAG_DT,        GUMBO_TAG_ADDRESS, GUMBO_TAG_NOSCRIPT, GUMBO_TAG_SCRIPT,
                 GUMBO_TAG_PLAINTEXT, GUMBO_TAG_XMP,     GUMBO_TAG_IFRAME,   GUMBO_TAG_NOEMBED,
                 GUMBO_TAG_NOFRAMES,  GUMBO_TAG_ISINDEX});
}

bool has_html_encoding(std::string_view attributes) {
  // Without an encoding attribute the content is not HTML; an attribute with no value decodes to
  // an empty string, which matches neither name.
  const auto encoding = attribute_value(attributes, "encoding");
  if (!encoding) return false;
  const std::string decoded = decode_mime_references(*encoding);
  // Case is ignored after decoding, so "Text/HTML" and "text&#47;html" both match, while any white
  // space around the value makes it fail.
  return ascii_iequals(decoded, "text/html") || ascii_iequals(decoded, "application/xhtml+xml");
}

}  // namespace zelvo::html
