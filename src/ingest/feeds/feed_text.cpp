#include "ingest/feeds/feed_text.hpp"

#include <libxml/HTMLparser.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "common/text/ascii.hpp"
#include "common/text/charset.hpp"
#include "common/text/utf8.hpp"

namespace zelvo::ingest {
namespace {

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

bool starts_with_at(std::string_view text, std::size_t pos, std::string_view prefix) {
  return text.substr(pos, prefix.size()) == prefix;
}

// The encoding named in an XML declaration at the start of `bytes`.
std::optional<std::string> declared_encoding(std::string_view bytes) {
  const auto start = bytes.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos || !starts_with_at(bytes, start, "<?xml")) {
    return std::nullopt;
  }
  const auto end = bytes.find("?>", start);
  if (end == std::string_view::npos || end - start > 1024) return std::nullopt;
  const std::string_view declaration = bytes.substr(start, end - start);
  auto pos = declaration.find("encoding");
  if (pos == std::string_view::npos) return std::nullopt;
  pos = declaration.find_first_not_of(" \t\r\n", pos + 8);
  if (pos == std::string_view::npos || declaration[pos] != '=') return std::nullopt;
  pos = declaration.find_first_not_of(" \t\r\n", pos + 1);
  if (pos == std::string_view::npos || (declaration[pos] != '"' && declaration[pos] != '\'')) {
    return std::nullopt;
  }
  const auto close = declaration.find(declaration[pos], pos + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return ascii::to_lower(declaration.substr(pos + 1, close - pos - 1));
}

// Labels read through the UTF-8 path: UTF-8 itself, wide Unicode forms named
// in an ASCII-readable declaration (which the bytes therefore are not), and
// names no converter knows.
bool read_as_utf8(const std::string& label) {
  return label.empty() || label == "utf-8" || label == "utf8" || label.rfind("utf-16", 0) == 0 ||
         label.rfind("utf-32", 0) == 0 || label.rfind("ucs", 0) == 0 || !charset::is_known(label);
}

std::string utf8_or_single_byte(std::string_view bytes) {
  const charset::Utf8Check check = charset::check_utf8(bytes);
  if (check.valid) return std::string(bytes);
  if (!check.has_multibyte) return charset::decode(bytes, "windows-1252");
  return charset::repair_utf8(bytes);
}

std::string to_utf8(std::string_view bytes, std::string_view charset_hint) {
  const bool has_bom = starts_with_at(bytes, 0, "\xEF\xBB\xBF") ||
                       starts_with_at(bytes, 0, "\xFF\xFE") || starts_with_at(bytes, 0, "\xFE\xFF");
  if (has_bom) return charset::decode(bytes, "");
  using namespace std::string_view_literals;
  if (starts_with_at(bytes, 0, "<\0?\0"sv)) return charset::decode(bytes, "utf-16le");
  if (starts_with_at(bytes, 0, "\0<\0?"sv)) return charset::decode(bytes, "utf-16be");
  const std::string label = declared_encoding(bytes).value_or(ascii::to_lower(charset_hint));
  if (read_as_utf8(label)) return utf8_or_single_byte(bytes);
  return charset::decode(bytes, label);
}

// Removes the characters XML 1.0 does not allow from valid UTF-8 text.
std::string strip_forbidden_chars(std::string text) {
  std::size_t out = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
    if (c == 0xEF && i + 2 < text.size() && text[i + 1] == '\xBF' &&
        (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
      i += 2;
      continue;
    }
    text[out++] = text[i];
  }
  text.resize(out);
  return text;
}

bool is_xml_char(std::uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Copies from `pos` through the end of `terminator` (or to the end).
std::size_t copy_through(std::string_view text, std::size_t pos, std::string_view terminator,
                         std::string& out) {
  const auto end = text.find(terminator, pos);
  const std::size_t stop = end == std::string_view::npos ? text.size() : end + terminator.size();
  out.append(text.substr(pos, stop - pos));
  return stop;
}

std::size_t skip_through(std::string_view text, std::size_t pos, std::string_view terminator) {
  const auto end = text.find(terminator, pos);
  return end == std::string_view::npos ? text.size() : end + terminator.size();
}

// Skips a DOCTYPE declaration with its internal subset and quoted literals.
std::size_t skip_doctype(std::string_view text, std::size_t pos) {
  int depth = 0;
  char quote = '\0';
  for (std::size_t i = pos + 2; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != '\0') {
      if (c == quote) quote = '\0';
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      ++depth;
    } else if (c == ']') {
      depth = std::max(0, depth - 1);
    } else if (c == '>' && depth == 0) {
      return i + 1;
    }
  }
  return text.size();
}

bool is_xml_declaration(std::string_view text, std::size_t pos) {
  return starts_with_at(text, pos, "<?xml") &&
         (pos + 5 >= text.size() || ascii::is_blank(text[pos + 5]) || text[pos + 5] == '?');
}

bool is_predefined_entity(std::string_view name) {
  return name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos";
}

// A numeric reference "&#...;" at `pos`: copied when it names a character
// XML allows, U+FFFD otherwise; a malformed one escapes its '&'.
std::size_t repair_numeric_reference(std::string_view text, std::size_t pos, std::string& out) {
  std::size_t i = pos + 2;
  const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
  if (hex) ++i;
  const std::size_t digits_start = i;
  std::uint64_t value = 0;
  while (i < text.size() && (hex ? ascii::is_hex_digit(text[i]) : ascii::is_digit(text[i])) &&
         i - digits_start < 10) {
    const char c = text[i++];
    const int digit = ascii::is_digit(c) ? c - '0' : (ascii::to_lower(c) - 'a' + 10);
    value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
  }
  if (i == digits_start || i >= text.size() || text[i] != ';') {
    out += "&amp;";
    return pos + 1;
  }
  if (value <= 0x10FFFF && is_xml_char(static_cast<std::uint32_t>(value))) {
    out.append(text.substr(pos, i + 1 - pos));
  } else {
    out += kReplacementUtf8;
  }
  return i + 1;
}

// A named reference "&name;" at `pos`: XML's own stay, HTML ones become
// their characters, unknown ones and a bare '&' are escaped.
std::size_t repair_named_reference(std::string_view text, std::size_t pos, std::string& out) {
  std::size_t i = pos + 1;
  if (i < text.size() && ascii::is_alpha(text[i])) {
    while (i < text.size() && (ascii::is_alpha(text[i]) || ascii::is_digit(text[i])) &&
           i - pos <= 32)
      ++i;
  }
  if (i == pos + 1 || i >= text.size() || text[i] != ';') {
    out += "&amp;";
    return pos + 1;
  }
  const std::string name(text.substr(pos + 1, i - pos - 1));
  if (is_predefined_entity(name)) {
    out.append(text.substr(pos, i + 1 - pos));
  } else if (const htmlEntityDesc* entity =
                 htmlEntityLookup(reinterpret_cast<const xmlChar*>(name.c_str()))) {
    text::append_utf8(out, static_cast<char32_t>(entity->value));
  } else {
    out += "&amp;";
    out += name;
    out += ';';
  }
  return i + 1;
}

// Handles the markup construct starting with '<' at `pos`.
std::size_t clean_markup(std::string_view text, std::size_t pos, std::string& out) {
  if (starts_with_at(text, pos, "<![CDATA[")) return copy_through(text, pos, "]]>", out);
  if (starts_with_at(text, pos, "<!--")) return copy_through(text, pos, "-->", out);
  if (ascii::istarts_with(text.substr(pos), "<!doctype")) return skip_doctype(text, pos);
  if (is_xml_declaration(text, pos)) return skip_through(text, pos, "?>");
  if (starts_with_at(text, pos, "<?")) return copy_through(text, pos, "?>", out);
  out += '<';
  return pos + 1;
}

}  // namespace

std::string decode_feed_text(std::string_view bytes, std::string_view charset_hint) {
  return strip_forbidden_chars(to_utf8(bytes, charset_hint));
}

std::string clean_feed_xml(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t next = text.find_first_of("<&", pos);
    if (next == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, next - pos));
    if (text[next] == '<') {
      pos = clean_markup(text, next, out);
    } else if (starts_with_at(text, next, "&#")) {
      pos = repair_numeric_reference(text, next, out);
    } else {
      pos = repair_named_reference(text, next, out);
    }
  }
  return out;
}

}  // namespace zelvo::ingest
