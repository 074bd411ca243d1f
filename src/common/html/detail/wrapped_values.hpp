#pragma once
// Values that a table cell wraps for its layout: a digest or a link broken
// by an invisible character or a line break reads as one word again.
//
//   joined_invisible_breaks("2c26\u00AD13422")  ->  "2c2613422"
//   joined_wrapped_lines("hxxps://evil[.]com/\ndl/a.zip", no_sha256)
//     ->  "hxxps://evil[.]com/dl/a.zip"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::html::detail {

// `text` without the soft hyphens, zero-width spaces and joiners, word
// joiners and byte-order marks that stand inside a word (between two
// characters that are not white space); those elsewhere stay, and so do
// those that would glue the digits of an address to hex digits
// ("185.31.0.2\u200B<39 hex digits>"). Between two words of 32 hex digits
// they are a space where `names_md5()` (asked only then: whether the
// labels name MD5 and not SHA-256) holds: two MD5 digests, not one SHA-256.
std::string joined_invisible_breaks(std::string_view text, const std::function<bool()>& names_md5);

// `text` with the line breaks that wrap one value joined (the white space
// around them dropped):
// - a run of hex digits continued on the next lines by hex words, when the
//   pieces make exactly one digest (32, 40 or 64 digits) and the first piece
//   is not a digest already; two halves of 32 digits are joined only when
//   `names_sha256()` (asked only then: whether the cell's labels name
//   SHA-256 alone, see names_sha256_alone), otherwise they stay two MD5
//   digests;
// - a link (a word holding "://") that ends in one of / ? & = # % - _,
//   continued by a line of one word that can only be the rest of its path:
//   a path piece ("status/", "id=7&t=2") or a file name ("check.php"), no
//   link, no host ("evil.net", "evil[.]com/a"), address or digest, no path
//   of its own (one starting with / \ % # or a drive letter, or holding a
//   backslash), no slash word ("N/A", "443/tcp", "HTTP/1.1") and no word
//   without a path ("Active", "(offline)").
std::string joined_wrapped_lines(std::string_view text, const std::function<bool()>& names_sha256);

// Whether the labels of a cell (the header over its column, the label cell
// of its row) name SHA-256 ("sha256", "sha-256", "sha_256", "sha 256" or
// "sha2-256" in any case, as a word of its own: "sha256sum.txt" names none)
// and no other digest: "Hashes (SHA-256 / MD5)" names no one kind, so its
// cells' digests are taken as written.
bool names_sha256_alone(const std::vector<std::string>& labels);

// Whether the labels of a cell name MD5 and not SHA-256: two halves of 32
// digits that an invisible character glues are then two MD5 digests.
bool names_md5_not_sha256(const std::vector<std::string>& labels);

// Whether the line just before an element is short enough to label what the
// element holds ("SHA-256 hashes of the samples:"): six words at most; a
// longer one is prose.
bool labels_what_follows(std::string_view line);

}  // namespace zelvo::html::detail
