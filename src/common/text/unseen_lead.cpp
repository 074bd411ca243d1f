#include "common/text/unseen_lead.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace zelvo::text {
namespace {

constexpr std::uint32_t kUnseenCategories =
    U_MASK(U_SPACE_SEPARATOR) | U_MASK(U_LINE_SEPARATOR) | U_MASK(U_PARAGRAPH_SEPARATOR) |
    U_MASK(U_FORMAT_CHAR) | U_MASK(U_NON_SPACING_MARK) | U_MASK(U_COMBINING_SPACING_MARK) |
    U_MASK(U_ENCLOSING_MARK);

// Unicode names the characters that hold a place without a mark: HANGUL
// FILLER, BRAILLE PATTERN BLANK, the gap fillers of several scripts.
bool named_filler_or_blank(UChar32 c) {
  std::array<char, 128> name{};
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length =
      u_charName(c, U_UNICODE_CHAR_NAME, name.data(), static_cast<int32_t>(name.size()), &status);
  if (U_FAILURE(status) || length <= 0) return false;
  const std::string_view text(name.data(), static_cast<std::size_t>(length));
  return text.find("FILLER") != std::string_view::npos ||
         text.find("BLANK") != std::string_view::npos;
}

}  // namespace

bool is_unseen_lead(char32_t c) {
  const auto code = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(code, UCHAR_WHITE_SPACE) ||
      u_hasBinaryProperty(code, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
      (U_GET_GC_MASK(code) & kUnseenCategories) != 0) {
    return true;
  }
  // Letters and digits are never fillers by name; only symbols and the
  // other letters (where fillers are filed) are looked up.
  const std::uint32_t symbol_or_other_letter =
      U_MASK(U_OTHER_SYMBOL) | U_MASK(U_OTHER_LETTER) | U_MASK(U_OTHER_PUNCTUATION);
  return (U_GET_GC_MASK(code) & symbol_or_other_letter) != 0 && named_filler_or_blank(code);
}

char32_t compatibility_form(char32_t c) {
  if (c < 0x80) return c;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status)) return c;
  const icu::UnicodeString normalized =
      nfkc->normalize(icu::UnicodeString(static_cast<UChar32>(c)), status);
  if (U_FAILURE(status) || normalized.countChar32() != 1) return c;
  return static_cast<char32_t>(normalized.char32At(0));
}

}  // namespace zelvo::text
