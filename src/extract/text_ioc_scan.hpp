#pragma once
// The matching behind free-text indicator extraction: the five process-wide
// patterns, and the walks of the address and digest patterns over a text.
//
// Those walks give exactly the matches of a left-to-right walk of the pattern
// over the whole text, but search only the stretches of the text that can hold
// a match: an address consists of digits and dots, a digest of ASCII hex
// digits, and a link holds "://" right after "http" or "https". Each stretch
// is searched with the text before it and the character after it in view, so
// word boundaries are judged as in the whole text.
//
// Word boundaries follow Unicode's word characters (see common/regex): a
// footnote mark, fraction or circled digit next to an indicator does not hide
// it, and a combining mark or joiner glued to one makes it part of a word.

#include <string_view>
#include <vector>

#include "common/regex/regex.hpp"

namespace zelvo::extract {

const Regex& text_ipv4_re();
const Regex& text_md5_re();
const Regex& text_sha1_re();
const Regex& text_sha256_re();
const Regex& text_url_re();

// The matches of text_ipv4_re over `text`, left to right.
std::vector<std::string_view> ipv4_matches(std::string_view text);

// The matches of text_md5_re, text_sha1_re and text_sha256_re over `text`,
// each left to right.
struct DigestMatches {
  std::vector<std::string_view> md5;
  std::vector<std::string_view> sha1;
  std::vector<std::string_view> sha256;
};
DigestMatches digest_matches(std::string_view text);

// A match of text_url_re, and whether every byte of it is known to be a
// blank or visible ASCII character (no control, nothing outside ASCII).
struct LinkMatch {
  std::string_view text;
  bool plain = false;
};

// The matches of text_url_re over `text`, left to right.
std::vector<LinkMatch> link_matches(std::string_view text);
std::vector<std::string_view> url_matches(std::string_view text);

}  // namespace zelvo::extract
