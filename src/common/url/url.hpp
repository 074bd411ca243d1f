#pragma once
// URLs parsed and serialised the way web browsers do (the WHATWG URL rules):
// special schemes (http, https, ws, wss, ftp, file), internationalised domain
// names through UTS #46, IPv4 hosts in all their number forms, IPv6 hosts,
// opaque hosts and paths, dot-segment removal and relative references.
//
// A `Url` is an immutable value: its serialisation (`href`) plus the positions
// of its parts, so every getter is cheap and returns a view into `href`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

namespace url_internal {
struct UrlRecord;
}

// What a URL's host is. A URL without a host at all ("mailto:x") has no kind.
enum class HostKind {
  Domain,  // an ASCII domain after IDNA processing: "example.com", "xn--mnchen-3ya.de"
  IPv4,    // "192.0.2.1", whatever number form it was written in
  IPv6,    // "[2001:db8::1]"
  Opaque,  // the host of a non-special URL: "sc://Host%20Name/"
  Empty,   // "file:///etc" or "sc:///x"
};

// The ASCII form of a domain name under UTS #46, as a URL's host takes it
// ("Bücher.example" -> "xn--bcher-kva.example"; ASCII names are lower-cased),
// or nothing when the name cannot be mapped (a character IDNA disallows, a
// label too long to encode, a forbidden host character). Hyphen and DNS
// length rules are not applied here.
std::optional<std::string> idna_domain_to_ascii(std::string_view domain);

// An IPv6 address, written without brackets, as a URL's host serialises it
// without them ("2001:DB8:0:0::1" -> "2001:db8::1"), or nothing when a URL
// would not take it as an IPv6 host: the same as parsing "http://[" +
// address + "]/" for a text without "]", "/", "?", "#", "@" or white space,
// without making the whole URL.
std::optional<std::string> ipv6_address_text(std::string_view address);

class Url {
 public:
  // Parses UTF-8 `input`, resolved against `base` when given. Returns nullopt
  // when the text is not a valid URL; never throws for bad input. Invalid
  // UTF-8 is read as if each bad sequence were U+FFFD.
  static std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

  // The serialisation: "https://user@example.com:8080/a/b?q#f".
  const std::string& href() const noexcept { return href_; }

  // "https" (always lower case) and "https:".
  std::string_view scheme() const noexcept { return view(0, scheme_end_); }
  std::string_view protocol() const noexcept { return view(0, scheme_end_ + 1); }
  // Whether the scheme is one of http, https, ws, wss, ftp, file.
  bool is_special() const noexcept { return special_; }

  // Percent-encoded credentials; empty when absent.
  std::string_view username() const noexcept { return view(username_); }
  std::string_view password() const noexcept { return view(password_); }

  // The serialised host without the port ("example.com", "10.0.0.1",
  // "[::1]", "" for an empty host), or nullopt when the URL has no host.
  std::optional<std::string_view> host() const noexcept;
  std::optional<HostKind> host_kind() const noexcept;
  // The host when it is a domain, otherwise nullopt.
  std::optional<std::string_view> domain() const noexcept;
  // The serialised host, "" when there is none.
  std::string_view hostname() const noexcept { return view(host_); }
  // The host followed by ":" and the port when there is one ("example.com:8080").
  std::string_view host_and_port() const noexcept;

  // The port, absent when not written or equal to the scheme's default.
  std::optional<std::uint16_t> port() const noexcept { return port_; }
  // The port as text, "" when absent.
  std::string_view port_text() const noexcept { return view(port_text_); }

  // "/a/b" for a hierarchical path (possibly empty), or the opaque path of
  // URLs such as "mailto:someone@example.com" (then `has_opaque_path`).
  std::string_view pathname() const noexcept { return view(path_); }
  bool has_opaque_path() const noexcept { return opaque_path_; }

  // The query and fragment without their "?" and "#", nullopt when absent.
  std::optional<std::string_view> query() const noexcept;
  std::optional<std::string_view> fragment() const noexcept;
  // "?q" and "#f"; "" when absent or empty.
  std::string_view search() const noexcept;
  std::string_view hash() const noexcept;

  // The serialised origin: "https://example.com:8080" for http, https, ws,
  // wss and ftp URLs (and blob URLs wrapping one of those), "null" otherwise.
  std::string origin() const;

  friend bool operator==(const Url& a, const Url& b) noexcept { return a.href_ == b.href_; }

 private:
  struct Span {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
  };

  explicit Url(const url_internal::UrlRecord& record);

  std::string_view view(std::uint32_t begin, std::uint32_t end) const noexcept {
    return std::string_view(href_).substr(begin, end - begin);
  }
  std::string_view view(Span span) const noexcept { return view(span.begin, span.end); }

  std::string href_;
  std::uint32_t scheme_end_ = 0;
  Span username_;
  Span password_;
  Span host_;
  Span port_text_;
  Span path_;
  Span query_;     // without "?"
  Span fragment_;  // without "#"
  std::optional<std::uint16_t> port_;
  HostKind host_kind_ = HostKind::Empty;
  bool has_host_ = false;
  bool has_query_ = false;
  bool has_fragment_ = false;
  bool opaque_path_ = false;
  bool special_ = false;
};

}  // namespace zelvo
