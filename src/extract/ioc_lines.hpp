#pragma once
// IOC list lines as analysts write them: one indicator per line, bare
// ("1[.]2[.]3[.]4", "hxxps://evil[.]example/x", a digest, a CVE id) or as
// "value, type" with one of the eight indicator type names.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/skip_reporter.hpp"

namespace zelvo::extract {

struct ParsedIoc {
  std::string value;  // the refanged indicator, its case as written
  std::string raw;    // the indicator as written in the line, trimmed
  std::string type;   // "ip", "url", "md5", "sha1", "sha256", "email", "domain" or "cve"
  friend bool operator==(const ParsedIoc&, const ParsedIoc&) = default;
};

// The indicator of one line, or nothing for a blank line, a comment (first
// non-blank character "#") or a line that is no indicator.
//
// A line "value, type" whose type (any case) is one of the eight names gives
// that type for the refanged value, whatever the value looks like. Any other
// line is refanged whole and typed by its shape: a dotted quad of numbers up
// to 255 is "ip"; then http, https or ftp links, e-mail addresses, CVE ids and
// domain names; a hexadecimal string of 32, 40 or 64 digits is "md5", "sha1"
// or "sha256", and one of any other length is nothing.
std::optional<ParsedIoc> classify_ioc_line(std::string_view line);

// The indicators of every line of `text` (split at line feeds, carriage
// returns and line feeds, and carriage returns alone, a field in double
// quotes kept whole across its line breaks: see list_records.hpp), in line
// order, repeats kept. A record whose quoted field spans lines, not a
// comment, that gives no indicator and cannot be read as CSV (text after a
// closing quote) is reported to `skips` with its line numbers, as the
// IOC-file import reports such a row, since the lines it spans go with it;
// the one-argument form reports nowhere.
std::vector<ParsedIoc> parse_ioc_lines(std::string_view text, const SkipReporter& skips);
std::vector<ParsedIoc> parse_ioc_lines(std::string_view text);

}  // namespace zelvo::extract
