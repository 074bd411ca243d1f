#pragma once
// What a reader sees first in a text: characters that show as nothing, as a
// blank or only on the character before them are passed over, decided by
// their Unicode properties (ICU), not by a list of code points.
//
//   is_unseen_lead(U'\u3164')       ->  true  (HANGUL FILLER)
//   compatibility_form(U'\uFF1D')   ->  U'='  (FULLWIDTH EQUALS SIGN)

namespace zelvo::text {

// Whether `c` can stand before a text's first visible character without
// being seen as it: white space (White_Space), separators (Zs, Zl, Zp),
// format characters (Cf: direction marks, joiners, tags, annotation
// anchors), combining marks (Mn, Mc, Me: variation selectors, the combining
// grapheme joiner), default-ignorable code points (the Hangul fillers) and
// the characters Unicode names a filler or a blank (U+2800 BRAILLE PATTERN
// BLANK).
bool is_unseen_lead(char32_t c);

// `c` in its compatibility form (NFKC) when that is one character, else `c`
// itself: the fullwidth, small, superscript and subscript forms of a sign
// are that sign (U+FE66 is "=", U+207B is U+2212 MINUS SIGN).
char32_t compatibility_form(char32_t c);

}  // namespace zelvo::text
