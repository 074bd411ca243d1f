#pragma once
// Translation of our pattern dialect into PCRE2 syntax.
//
// Patterns are written in the common Perl-style syntax with three meanings
// that PCRE2 (in its Unicode mode) reads differently, so they are rewritten
// before compiling:
//
// - \w, \W, \b and \B follow Unicode's word characters for regular
//   expressions (Alphabetic, marks, decimal digits, connector punctuation,
//   U+200C and U+200D), where PCRE2 takes letters, every number and "_".
//   \w becomes a property class; \b and \B become look-arounds over it
//   ("\b" before an item that surely starts with an ASCII word character
//   becomes a single look-behind, which keeps PCRE2's search for the item's
//   first characters). In brackets \w adds the set, and a class with \W
//   becomes an alternative of two classes.
// - POSIX classes inside brackets are ASCII-only: `[[:alnum:]_]` means
//   `[0-9A-Za-z_]`. PCRE2 with Unicode properties would widen them to every
//   letter and digit, so each one is replaced by its explicit ASCII set.
//   Negated forms (`[:^alpha:]`) have no bracket equivalent and are rejected.
// - In verbose mode (flag x), white space and `#` comments are ignored inside
//   brackets too: `(?x)[a b]` means `[ab]`. PCRE2's x flag keeps them there, so
//   they are removed. A literal blank in a verbose class is written `\ ` or
//   `\x20`.
//
// Brackets nested inside brackets and the set operators `&&`, `--` and `~~`
// have no PCRE2 form and are rejected; write a literal `[` in a class as `\[`.
// Everything else passes through unchanged.

#include <string>
#include <string_view>

namespace zelvo {

// The PCRE2 form of `pattern`. Throws std::invalid_argument with the reason
// for a construct that can not be translated.
std::string translate_pattern(std::string_view pattern);

}  // namespace zelvo
