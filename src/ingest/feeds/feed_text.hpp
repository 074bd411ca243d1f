#pragma once
// Preparing feed bytes for the parsers: choosing the charset, then one pass
// over the characters that makes them valid UTF-8 and, for XML, repairs what
// would make a recovering XML parser drop text. The pass can hand its output
// on in pieces, so a streaming parser never needs a cleaned copy of the
// whole feed.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace zelvo::ingest {

// The characters of a feed body, before the cleaning pass.
struct FeedCharacters {
  // A view of the body itself when it is read as UTF-8 (a UTF-8 byte-order
  // mark skipped), else of the text decoded from the body's charset.
  std::string_view text;
  // True when a byte-order mark or a decoder vouches for UTF-8: bad bytes
  // are then repaired, never taken as a single-byte charset.
  bool utf8_certain = false;
};

// Chooses how `bytes` are read: the charset comes from a byte-order mark,
// else from the XML declaration, else from `charset_hint` (the response's
// declared charset), else UTF-8. Text in any charset but UTF-8 is decoded
// into `storage`, which must outlive the result; UTF-8 is not copied.
FeedCharacters feed_characters(std::string_view bytes, std::string_view charset_hint,
                               std::string& storage);

// What every cleaning pass does to the characters: text that is not valid
// UTF-8 is read as windows-1252 when it holds no well-formed multi-byte
// sequence at all (a single-byte feed mislabelled as UTF-8; unless
// `utf8_certain`), else its bad bytes become U+FFFD; control characters that
// XML forbids (all below U+0020 but tab, line feed and carriage return, and
// U+FFFE, U+FFFF) are removed.

// The feed bytes as UTF-8 text (feed_characters, then the character rules
// above), for JSON Feed.
std::string decode_feed_text(std::string_view bytes, std::string_view charset_hint);

// Receives the output of a cleaning pass, piece by piece, in order; returns
// false to end the pass early.
using TextSink = std::function<bool(std::string_view)>;

// XML made safe for a recovering parser, in one pass: the character rules
// above; the XML declaration and any DOCTYPE (with its internal subset) are
// dropped; outside CDATA sections, comments and processing instructions, HTML
// named entities (&nbsp;, &eacute;) become their characters, numeric
// references to characters XML forbids become U+FFFD, "&#X" is written
// "&#x" (XML knows only the lower-case form), and an '&' that starts no
// valid reference is escaped, so "AT&T" and "&bogus;" stay as written. The
// five XML entities stay. CDATA sections longer than a few kilobytes are
// split into consecutive sections holding the same text, so a streaming
// parser can pass each on as it arrives. The output goes to `sink` in pieces
// of about `piece_bytes` until the sink asks to stop.
void clean_feed_xml(FeedCharacters characters, const TextSink& sink, std::size_t piece_bytes);

// The same pass over text of unknown origin, returned whole.
std::string clean_feed_xml(std::string_view text);

}  // namespace zelvo::ingest
