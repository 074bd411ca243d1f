#pragma once
// Translation of our pattern dialect into PCRE2 syntax.
//
// Patterns are written in the common Perl-style syntax with two meanings that
// PCRE2 (in its Unicode mode) reads differently, so they are rewritten before
// compiling:
//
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
