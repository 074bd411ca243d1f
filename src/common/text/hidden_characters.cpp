/*
 * Classifies a code point above ASCII by its ICU general category as format, line break or space;
 * ASCII returns nothing before ICU is asked.
 */
#include "common/text/hidden_characters.hpp"

#include <unicode/uchar.h>

namespace zelvo::text {

std::optional<HiddenKind> hidden_character_kind(char32_t c) {
  if (c < 0x80) return std::nullopt;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_FORMAT_CHAR:
      return HiddenKind::Format;
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return HiddenKind::LineBreak;
    case U_SPACE_SEPARATOR:
      return HiddenKind::Space;
    default:
      return std::nullopt;
  }
}

}  // namespace zelvo::text
