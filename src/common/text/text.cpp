/*
 * Implements the Unicode predicates, trimming, word walking and lower-casing for UTF-8 strings.
 * ASCII bytes and code points take a fast path; anything above goes through decode_at and ICU
 * properties. The trim and word functions share two private scanners, one measuring white space
 * forward from a position and one backward from an end, plus a word walker built on the forward
 * one, so all of them agree on what white space is.
 */
#include "common/text/text.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <stdexcept>
#include <type_traits>

#include "common/text/ascii.hpp"

namespace zelvo::text {
namespace {

bool is_ascii_white_space(unsigned char byte) { return byte == ' ' || (byte >= 9 && byte <= 13); }

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Length of the white space character at `pos`, or 0 when the character
// there is not white space.
std::size_t white_space_length_at(std::string_view text, std::size_t pos) {
  const auto byte = static_cast<unsigned char>(text[pos]);
  // ASCII decides without decoding; an ill-formed sequence decodes as U+FFFD, which is not white
  // space, so it gives 0.
  if (byte < 0x80) return is_ascii_white_space(byte) ? 1 : 0;
  const DecodedChar decoded = decode_at(text, pos);
  return decoded.valid && is_white_space(decoded.code_point) ? decoded.length : 0;
}

// Start of the character that ends right before `end`, if it is white space.
std::size_t white_space_start_before(std::string_view text, std::size_t end) {
  const auto last = static_cast<unsigned char>(text[end - 1]);
  if (last < 0x80) return is_ascii_white_space(last) ? end - 1 : end;
  // Steps back to the start of the last character and accepts it only if it is white space ending
  // exactly at `end`: for "a" then NBSP (61 C2 A0) with end 3, start is 1, the length there is 2,
  // and 1 is returned.
  const std::size_t start = floor_char_boundary(text, end - 1);
  return white_space_length_at(text, start) == end - start ? start : end;
}

// Calls `on_word(word)` for each word of `text`; an `on_word` that returns
// false stops the walk.
template <typename OnWord>
void for_each_word(std::string_view text, OnWord&& on_word) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size()) {
      const std::size_t space = white_space_length_at(text, pos);
      if (space == 0) break;
      pos += space;
    }
    if (pos == text.size()) return;
    const std::size_t word_start = pos;
    while (pos < text.size() && white_space_length_at(text, pos) == 0) {
      // A multi-byte character advances by its decoded length, which is at least 1 even for
      // ill-formed bytes, so the walk always moves forward.
      pos += static_cast<unsigned char>(text[pos]) < 0x80 ? 1 : decode_at(text, pos).length;
    }
    // A callback that returns bool can stop the walk; one returning void sees every word.
    if constexpr (std::is_same_v<decltype(on_word(std::string_view())), bool>) {
      if (!on_word(text.substr(word_start, pos - word_start))) return;
    } else {
      on_word(text.substr(word_start, pos - word_start));
    }
  }
}

}  // namespace

bool is_white_space(char32_t code_point) {
  if (code_point < 0x80) return is_ascii_white_space(static_cast<unsigned char>(code_point));
  return u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_WHITE_SPACE);
}

bool is_alphabetic(char32_t code_point) {
  if (code_point < 0x80) {
    return (code_point >= 'a' && code_point <= 'z') || (code_point >= 'A' && code_point <= 'Z');
  }
  return u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_ALPHABETIC);
}

bool is_uppercase(char32_t code_point) {
  if (code_point < 0x80) return code_point >= 'A' && code_point <= 'Z';
  return u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_UPPERCASE);
}

bool is_lowercase(char32_t code_point) {
  if (code_point < 0x80) return code_point >= 'a' && code_point <= 'z';
  return u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_LOWERCASE);
}

bool is_numeric(char32_t code_point) {
  if (code_point < 0x80) return code_point >= '0' && code_point <= '9';
  const auto category = u_charType(static_cast<UChar32>(code_point));
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
         category == U_OTHER_NUMBER;
}

bool is_closing_punctuation(char32_t code_point) {
  // No ASCII fast path here: ICU classifies ASCII punctuation too.
  switch (u_charType(static_cast<UChar32>(code_point))) {
    case U_END_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
      return true;
    default:
      return false;
  }
}

bool is_word_mark_after(char32_t letter, char32_t mark) {
  // ASCII marks such as the apostrophe never join a word here, and only closing punctuation after
  // an alphabetic letter is considered.
  if (mark < 0x80 || !is_closing_punctuation(mark) || !is_alphabetic(letter)) return false;
  constexpr char32_t kGershayim = 0x05F4;
  const auto word_break = [](char32_t c) {
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_WORD_BREAK);
  };
  // The gershayim is judged by the letter before it and joins only a Hebrew letter; every other
  // mark is judged by its own word-break value.
  if (mark == kGershayim) return word_break(letter) == U_WB_HEBREW_LETTER;
  return word_break(mark) == U_WB_ALETTER;
}

std::optional<char32_t> opening_bracket_of(char32_t code_point) {
  const auto c = static_cast<UChar32>(code_point);
  // Only code points whose bidi paired-bracket type is Close have an opening partner.
  if (u_getIntPropertyValue(c, UCHAR_BIDI_PAIRED_BRACKET_TYPE) != U_BPT_CLOSE) {
    return std::nullopt;
  }
  return static_cast<char32_t>(u_getBidiPairedBracket(c));
}

bool is_variation_selector(char32_t code_point) {
  return (code_point >= 0xFE00 && code_point <= 0xFE0F) ||
         (code_point >= 0xE0100 && code_point <= 0xE01EF);
}

bool is_invisible_joiner(char32_t code_point) {
  return (code_point >= 0x200B && code_point <= 0x200D) || code_point == 0x2060 ||
         code_point == 0xFEFF || code_point == 0x00AD;
}

std::string unify_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '\r') {
      out += text[at];
    } else if (at + 1 == text.size() || text[at + 1] != '\n') {
      out += '\n';
    }
  }
  return out;
}

std::string_view trim_start(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t space = white_space_length_at(text, start);
    if (space == 0) break;
    start += space;
  }
  return text.substr(start);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t start = white_space_start_before(text, end);
    // Stops at the first character from the end that is not white space.
    if (start == end) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  for_each_word(text, [&words](std::string_view word) { words.push_back(word); });
  return words;
}

std::size_t word_count(std::string_view text) {
  // The largest size_t acts as no limit.
  return word_count_up_to(text, static_cast<std::size_t>(-1));
}

std::size_t word_count_up_to(std::string_view text, std::size_t limit) {
  std::size_t count = 0;
  // Without this check a limit of 0 would still count the first word before the callback could
  // stop the walk.
  if (limit == 0) return 0;
  // Counts, then stops once the count reaches limit: with limit 2 on "a b c" the walk ends after
  // "b" and returns 2.
  for_each_word(text, [&count, limit](std::string_view) { return ++count < limit; });
  return count;
}

std::string to_lower(std::string_view text) {
  if (is_ascii(text)) return ascii::to_lower(text);
  // Repairs ill-formed input first; repairing non-empty input never gives an empty string, so an
  // empty `repaired` means the text was already valid.
  const std::string repaired = is_valid_utf8(text) ? std::string() : to_valid_utf8(text);
  const std::string_view source = repaired.empty() ? text : std::string_view(repaired);
  std::string lowered;
  lowered.reserve(source.size());
  icu::StringByteSink<std::string> sink(&lowered);
  UErrorCode status = U_ZERO_ERROR;
  // The empty locale name selects root case mapping.
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(source.data(), source.size()), sink, nullptr,
                            status);
  if (U_FAILURE(status)) {
    throw std::runtime_error(std::string("lower-casing failed: ") + u_errorName(status));
  }
  return lowered;
}

}  // namespace zelvo::text
