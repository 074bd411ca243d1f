#pragma once
// Preparing feed bytes for the parsers: one decoding into UTF-8, then the
// repairs that keep a recovering XML parser from dropping text.

#include <string>
#include <string_view>

namespace zelvo::ingest {

// The feed bytes as UTF-8. The charset comes from a byte-order mark, else
// from the XML declaration, else from `charset_hint` (the response's declared
// charset), else UTF-8. Text that is not valid UTF-8 is read as windows-1252
// when it holds no well-formed multi-byte sequence at all (a single-byte feed
// mislabelled as UTF-8), else its bad bytes become U+FFFD. Control characters
// that XML forbids (all below U+0020 but tab, line feed and carriage return,
// and U+FFFE, U+FFFF) are removed.
std::string decode_feed_text(std::string_view bytes, std::string_view charset_hint);

// XML text made safe for a recovering parser: the XML declaration and any
// DOCTYPE (with its internal subset) are dropped; outside CDATA sections,
// comments and processing instructions, HTML named entities (&nbsp;, &eacute;)
// become their characters, numeric references to characters XML forbids
// become U+FFFD, and an '&' that starts no valid reference is escaped, so
// "AT&T" and "&bogus;" stay as written. The five XML entities stay.
std::string clean_feed_xml(std::string_view utf8);

}  // namespace zelvo::ingest
