#pragma once
// Undoing the defanging that keeps indicators from being clicked:
// "hxxps://evil[.]example" back to "https://evil.example".

#include <string>
#include <string_view>

namespace zelvo::extract {

// The free-text form used on article and tweet text: first the invisible
// characters without direction (zero-width space, joiners, word joiner,
// byte-order mark, soft hyphen) that break a defang bracket ("[\u200B.]") or
// split a digest ("<32 hex>\u200B<32 hex>", as many digits as a digest has;
// two halves of 32 are two MD5 digests instead where the few words before
// them on their line, or the short line before, name MD5 and not SHA-256;
// the digits of an address are never part of a digest) are removed; then "hxxps://", "hxxp://",
// "[.]", "(.)" and "[dot]" are replaced, case-sensitively and in that order, each step over the
// whole result of the previous one; then those inside links are removed, so that
// "https://\u200Bevil.example/x" reads as the link it stands for (a link
// still ends at a bidirectional control, at a joiner that stands before a
// new link, and at one that stands before an address or a run of 32 or more
// hex digits other than right after "/", "=", "?", "&" or "#" in its path).
// Returns a view of `text` itself when nothing is defanged or joined (nothing
// is copied), otherwise a view of `storage`, which then holds the refanged
// text. `storage` keeps its capacity from call to call, so a caller that
// reuses it allocates nothing for texts no longer than one it has refanged
// before; `text` must not lie in it.
std::string_view refang_free_text(std::string_view text, std::string& storage);

// The IOC-list form: the text trimmed, then fifteen replacements in order
// (dot, scheme, colon, slash and at forms, written with brackets, parentheses
// or blanks), case-sensitively, each over the whole result of the previous.
std::string refang_indicator(std::string_view text);

}  // namespace zelvo::extract
