#pragma once
// Characters that hide in text: they show as nothing or as a plain blank, so
// a name holding one looks like another name and never matches it. Links and
// indicator values must not hold them.
//
//   hidden_character_kind(U'\u200B')  ->  HiddenKind::Format  (zero-width space)
//   hidden_character_kind(U' ')       ->  nothing  (the ASCII blank shows as one)

#include <optional>

namespace zelvo::text {

enum class HiddenKind {
  Format,     // general category Cf: zero-width space and joiners, soft hyphen,
              // word joiner, byte-order mark, tag characters, the bidirectional
              // marks and controls (U+061C included)
  LineBreak,  // the line and paragraph separators U+2028, U+2029
  Space,      // a space other than U+0020: no-break, ideographic, typographic
};

// The kind of hidden character `c` is, or nothing. ASCII characters never are.
std::optional<HiddenKind> hidden_character_kind(char32_t c);

inline bool is_hidden_character(char32_t c) { return hidden_character_kind(c).has_value(); }

}  // namespace zelvo::text
