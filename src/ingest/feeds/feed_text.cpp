#include "ingest/feeds/feed_text.hpp"

#include <libxml/HTMLparser.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

#include "common/text/ascii.hpp"
#include "common/text/charset.hpp"
#include "common/text/percent_decoding.hpp"
#include "common/text/utf8.hpp"

namespace zelvo::ingest {
namespace {

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// Streaming parsers pass a CDATA section on only once its end has arrived,
// so long sections are cut into sections of about this size.
constexpr std::size_t kCdataPieceBytes = 4096;
constexpr std::string_view kCdataOpen = "<![CDATA[";
constexpr std::string_view kCdataClose = "]]>";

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

// The UTF-8 form of each byte 0x80-0xFF read as windows-1252, as the
// charset decoder gives it.
const std::array<std::string, 128>& windows_1252_table() {
  static const std::array<std::string, 128> table = [] {
    std::array<std::string, 128> decoded;
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
      decoded[byte - 0x80] =
          charset::decode(std::string(1, static_cast<char>(byte)), "windows-1252");
    }
    return decoded;
  }();
  return table;
}

// Byte classes of the pass: bytes that are copied as they are in text
// (everything printable in ASCII but '<' and '&', tab, line feed, carriage
// return) and in sections and plain text (every ASCII byte XML allows).
struct ByteClasses {
  std::array<bool, 256> text_plain{};
  std::array<bool, 256> section_plain{};
  constexpr ByteClasses() {
    for (int c = 0x20; c < 0x80; ++c) {
      section_plain[c] = true;
      text_plain[c] = c != '<' && c != '&';
    }
    for (int c : {'\t', '\n', '\r'}) section_plain[c] = text_plain[c] = true;
  }
};
constexpr ByteClasses kBytes;

// Eight bytes at a time: whether none of them needs a look. A byte needs one
// when it is a control character, not ASCII, or (in text) '<' or '&'.
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

constexpr bool has_zero_byte(std::uint64_t word) {
  return ((word - kOnes) & ~word & kHighBits) != 0;
}

constexpr bool all_plain(std::uint64_t word, bool in_text) {
  if ((word & kHighBits) != 0 || ((word - kOnes * 0x20) & kHighBits) != 0) return false;
  return !in_text || (!has_zero_byte(word ^ (kOnes * '<')) && !has_zero_byte(word ^ (kOnes * '&')));
}

bool is_xml_char(std::uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

bool is_predefined_entity(std::string_view name) {
  switch (name.size()) {
    case 2:
      return (name[0] == 'l' || name[0] == 'g') && name[1] == 't';
    case 3:
      return name == "amp";
    case 4:
      return name == "quot" || name == "apos";
    default:
      return false;
  }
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

std::size_t skip_through(std::string_view text, std::size_t pos, std::string_view terminator) {
  const auto end = text.find(terminator, pos);
  return end == std::string_view::npos ? text.size() : end + terminator.size();
}

bool is_xml_declaration(std::string_view text, std::size_t pos) {
  return starts_with_at(text, pos, "<?xml") &&
         (pos + 5 >= text.size() || ascii::is_blank(text[pos + 5]) || text[pos + 5] == '?');
}

// One cleaning pass over `text`, writing into a buffer that goes to the sink
// whenever it holds `piece_bytes` (everything at the end when there is no
// sink).
class CleanPass {
 public:
  CleanPass(FeedCharacters characters, const TextSink* sink, std::size_t piece_bytes)
      : text_(characters.text),
        seen_multibyte_(characters.utf8_certain),
        sink_(sink),
        piece_bytes_(piece_bytes) {
    out_.reserve(sink ? piece_bytes + piece_bytes / 4 : text_.size() + text_.size() / 32);
  }

  // The character rules only.
  void run_text() {
    characters(0, text_.size());
    finish();
  }

  // The character rules and the XML repairs.
  void run_xml() {
    std::size_t pos = 0;
    while (pos < text_.size() && !stopped_) {
      pos = copy_plain(pos, text_.size(), kBytes.text_plain);
      if (pos == text_.size() || stopped_) break;
      const char c = text_[pos];
      if (c == '<') {
        pos = markup(pos);
      } else if (c == '&') {
        pos = next_is(pos, '#') ? numeric_reference(pos) : named_reference(pos);
      } else {
        pos = special_character(pos);
      }
      flush_if_full();
    }
    finish();
  }

  std::string take() { return std::move(out_); }

 private:
  // Copies the run of bytes of class `plain` from `pos` (up to `stop`). With
  // a sink, each copy stops at the room left in the piece, so no piece grows
  // past its size however long the run.
  std::size_t copy_plain(std::size_t pos, std::size_t stop, const std::array<bool, 256>& plain) {
    const std::size_t run_end = plain_run_end(pos, stop, plain);
    while (pos < run_end && !stopped_) {
      std::size_t length = run_end - pos;
      if (sink_ != nullptr) {
        length = std::min(length, piece_bytes_ - std::min(out_.size(), piece_bytes_));
      }
      out_.append(text_.data() + pos, length);
      pos += length;
      flush_if_full();
    }
    return pos;
  }

  // The end of the run of bytes of class `plain` from `pos` (up to `stop`).
  std::size_t plain_run_end(std::size_t pos, std::size_t stop,
                            const std::array<bool, 256>& plain) const {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
    const bool in_text = &plain == &kBytes.text_plain;
    for (std::uint64_t word = 0; pos + sizeof word <= stop; pos += sizeof word) {
      std::memcpy(&word, bytes + pos, sizeof word);
      if (!all_plain(word, in_text)) break;
    }
    while (pos < stop && plain[bytes[pos]]) ++pos;
    return pos;
  }

  // The character rules over [pos, stop).
  std::size_t characters(std::size_t pos, std::size_t stop) {
    while (pos < stop && !stopped_) {
      pos = copy_plain(pos, stop, kBytes.section_plain);
      if (pos < stop && !stopped_) pos = special_character(pos);
      flush_if_full();
    }
    return pos;
  }

  // A control character, or the start of a non-ASCII character, at `pos`.
  std::size_t special_character(std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text_[pos]);
    if (lead < 0x80) return pos + 1;  // a control character XML forbids
    if (single_byte_) {
      out_ += windows_1252_table()[lead - 0x80];
      return pos + 1;
    }
    const text::DecodedChar decoded = text::decode_at(text_, pos);
    if (decoded.valid) {
      seen_multibyte_ = true;
      if (decoded.code_point != 0xFFFE && decoded.code_point != 0xFFFF) {
        out_.append(text_.substr(pos, decoded.length));
      }
      return pos + decoded.length;
    }
    if (!seen_multibyte_) {
      // Everything before was ASCII, which windows-1252 reads the same way,
      // so the choice can still be made here for the whole text.
      if (!charset::check_utf8(text_.substr(pos)).has_multibyte) {
        single_byte_ = true;
        return special_character(pos);
      }
      seen_multibyte_ = true;
    }
    out_ += kReplacementUtf8;
    return pos + decoded.length;
  }

  bool next_is(std::size_t pos, char c) const {
    return pos + 1 < text_.size() && text_[pos + 1] == c;
  }

  // The construct starting with '<' at `pos`.
  std::size_t markup(std::size_t pos) {
    if (!next_is(pos, '!') && !next_is(pos, '?')) {
      out_ += '<';  // a tag
      return pos + 1;
    }
    if (starts_with_at(text_, pos, kCdataOpen)) return cdata_section(pos);
    if (starts_with_at(text_, pos, "<!--")) return section(pos, 4, "-->");
    if (ascii::istarts_with(text_.substr(pos), "<!doctype")) return skip_doctype(text_, pos);
    if (is_xml_declaration(text_, pos)) return skip_through(text_, pos, "?>");
    if (starts_with_at(text_, pos, "<?")) return section(pos, 2, "?>");
    out_ += '<';
    return pos + 1;
  }

  // A comment or processing instruction: its opening (`open` bytes), text
  // under the character rules, and `terminator` when present.
  std::size_t section(std::size_t pos, std::size_t open, std::string_view terminator) {
    out_.append(text_.substr(pos, open));
    const auto end = text_.find(terminator, pos + open);
    if (end == std::string_view::npos) return characters(pos + open, text_.size());
    characters(pos + open, end);
    out_.append(terminator);
    return end + terminator.size();
  }

  // A CDATA section, cut into pieces at character boundaries.
  std::size_t cdata_section(std::size_t pos) {
    out_.append(kCdataOpen);
    pos += kCdataOpen.size();
    const auto found = text_.find(kCdataClose, pos);
    const std::size_t end = found == std::string_view::npos ? text_.size() : found;
    while (pos < end && !stopped_) {
      pos = characters(pos, std::min(end, pos + kCdataPieceBytes));
      if (pos < end) {
        out_.append(kCdataClose);
        out_.append(kCdataOpen);
      }
    }
    if (found == std::string_view::npos) return end;
    out_.append(kCdataClose);
    return end + kCdataClose.size();
  }

  // "&#...;" at `pos`: kept (with "&#x" for "&#X") when it names a character
  // XML allows, U+FFFD otherwise; a malformed one escapes its '&'.
  std::size_t numeric_reference(std::size_t pos) {
    std::size_t i = pos + 2;
    const bool hex = i < text_.size() && (text_[i] == 'x' || text_[i] == 'X');
    if (hex) ++i;
    const std::size_t digits_start = i;
    std::uint64_t value = 0;
    while (i < text_.size() && (hex ? ascii::is_hex_digit(text_[i]) : ascii::is_digit(text_[i])) &&
           i - digits_start < 10) {
      const char c = text_[i++];
      value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(text::hex_digit_value(c));
    }
    if (i == digits_start || i >= text_.size() || text_[i] != ';') {
      out_ += "&amp;";
      return pos + 1;
    }
    if (value <= 0x10FFFF && is_xml_char(static_cast<std::uint32_t>(value))) {
      out_ += hex ? "&#x" : "&#";
      out_.append(text_.substr(digits_start, i + 1 - digits_start));
    } else {
      out_ += kReplacementUtf8;
    }
    return i + 1;
  }

  // "&name;" at `pos`: XML's own stay, HTML ones become their characters,
  // unknown ones and a bare '&' are escaped.
  std::size_t named_reference(std::size_t pos) {
    std::size_t i = pos + 1;
    if (i < text_.size() && ascii::is_alpha(text_[i])) {
      while (i < text_.size() && (ascii::is_alpha(text_[i]) || ascii::is_digit(text_[i])) &&
             i - pos <= 32) {
        ++i;
      }
    }
    if (i == pos + 1 || i >= text_.size() || text_[i] != ';') {
      out_ += "&amp;";
      return pos + 1;
    }
    const std::string_view name = text_.substr(pos + 1, i - pos - 1);
    if (is_predefined_entity(name)) {
      out_.append(text_.substr(pos, i + 1 - pos));
    } else if (const htmlEntityDesc* entity =
                   htmlEntityLookup(reinterpret_cast<const xmlChar*>(std::string(name).c_str()))) {
      text::append_utf8(out_, static_cast<char32_t>(entity->value));
    } else {
      out_ += "&amp;";
      out_.append(name);
      out_ += ';';
    }
    return i + 1;
  }

  void flush_if_full() {
    if (sink_ != nullptr && out_.size() >= piece_bytes_) flush();
  }

  void finish() {
    if (sink_ != nullptr && !out_.empty() && !stopped_) flush();
  }

  void flush() {
    stopped_ = !(*sink_)(out_);
    out_.clear();
  }

  std::string_view text_;
  std::string out_;
  bool seen_multibyte_;       // a well-formed multi-byte sequence was met
  bool single_byte_ = false;  // the text is read as windows-1252 from here on
  bool stopped_ = false;      // the sink asked for no more
  const TextSink* sink_;
  std::size_t piece_bytes_;
};

}  // namespace

FeedCharacters feed_characters(std::string_view bytes, std::string_view charset_hint,
                               std::string& storage) {
  if (starts_with_at(bytes, 0, "\xEF\xBB\xBF")) return {bytes.substr(3), true};
  using namespace std::string_view_literals;
  std::string label;
  if (starts_with_at(bytes, 0, "\xFF\xFE") || starts_with_at(bytes, 0, "\xFE\xFF")) {
    label = "";  // the decoder reads the byte-order mark
  } else if (starts_with_at(bytes, 0, "<\0?\0"sv)) {
    label = "utf-16le";
  } else if (starts_with_at(bytes, 0, "\0<\0?"sv)) {
    label = "utf-16be";
  } else {
    label = declared_encoding(bytes).value_or(ascii::to_lower(charset_hint));
    if (read_as_utf8(label)) return {bytes, false};
  }
  storage = charset::decode(bytes, label);
  return {storage, true};
}

std::string decode_feed_text(std::string_view bytes, std::string_view charset_hint) {
  std::string storage;
  CleanPass pass(feed_characters(bytes, charset_hint, storage), nullptr, 0);
  pass.run_text();
  return pass.take();
}

void clean_feed_xml(FeedCharacters characters, const TextSink& sink, std::size_t piece_bytes) {
  CleanPass pass(characters, &sink, std::max<std::size_t>(piece_bytes, 1));
  pass.run_xml();
}

std::string clean_feed_xml(std::string_view text) {
  CleanPass pass({text, false}, nullptr, 0);
  pass.run_xml();
  return pass.take();
}

}  // namespace zelvo::ingest
