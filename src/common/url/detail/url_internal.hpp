#pragma once
// Building blocks of the URL parser, shared by its source files only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/text/percent_decoding.hpp"
#include "common/url/url.hpp"

namespace zelvo::url_internal {

// A URL while it is being parsed. The path is kept serialised: a list of
// segments is "/seg1/seg2" (the empty list is ""), an opaque path is its text.
struct UrlRecord {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialised
  HostKind host_kind = HostKind::Empty;
  std::optional<std::uint16_t> port;
  std::string path;
  bool opaque_path = false;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// Runs the URL state machine over `input`.
std::optional<UrlRecord> parse_record(std::string_view input, const Url* base);

// The default port of a special scheme; nullopt for file and other schemes.
std::optional<std::uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

// The sets of bytes that are percent-encoded in each part of a URL. Every
// byte outside printable ASCII belongs to all of them.
enum class EncodeSet : std::uint8_t { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_encode_set(unsigned char byte, EncodeSet set);
// Appends `byte`, as "%XX" when it is in `set`.
void append_encoded(unsigned char byte, EncodeSet set, std::string& out);
void append_encoded(std::string_view text, EncodeSet set, std::string& out);
using text::percent_decode;

// The input with bad UTF-8 sequences replaced by U+FFFD; nullopt when it is
// valid already.
std::optional<std::string> repair_utf8(std::string_view text);

struct ParsedHost {
  std::string serialised;
  HostKind kind;
};

// Parses the host text of a URL: a bracketed IPv6 address, or for a special
// URL a domain (percent-decoded, IDNA-mapped, possibly an IPv4 address), or
// for another URL an opaque host.
std::optional<ParsedHost> parse_host(std::string_view input, bool special);

using text::hex_digit_value;

}  // namespace zelvo::url_internal
