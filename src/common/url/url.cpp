// The URL value: serialisation of a parsed record and the getters.

#include "common/url/url.hpp"

#include <limits>

#include "common/url/detail/url_internal.hpp"

namespace zelvo {

using url_internal::UrlRecord;

namespace {

// Generous upper bound of the serialised length, to keep positions in 32 bits.
std::size_t serialised_size(const UrlRecord& record) {
  // The fixed 16 covers the separators (":", "//", ":", "@", "/.", "?", "#"). The 6 covers a
  // port's ':' and its up to five digits.
  std::size_t size = record.scheme.size() + record.username.size() + record.password.size() +
                     record.path.size() + 16;
  if (record.host) size += record.host->size() + 6;
  if (record.query) size += record.query->size();
  if (record.fragment) size += record.fragment->size();
  return size;
}

// The path of a URL without a host that would otherwise start with "//"
// and be read back as a host.
bool needs_path_guard(const UrlRecord& record) {
  return !record.host && !record.opaque_path && record.path.size() > 1 && record.path[0] == '/' &&
         record.path[1] == '/';
}

std::string_view text_or_empty(const std::optional<std::string>& text) {
  return text ? std::string_view(*text) : std::string_view();
}

}  // namespace

std::optional<Url> Url::parse(std::string_view input, const Url* base) {
  auto record = url_internal::parse_record(input, base);
  // Records that could exceed 32 bits are rejected so that every Span position fits in uint32_t.
  if (!record || serialised_size(*record) > std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;
  }
  return Url(*record);
}

Url::Url(const UrlRecord& record)
    : port_(record.port),
      host_kind_(record.host_kind),
      has_host_(record.host.has_value()),
      has_query_(record.query.has_value()),
      has_fragment_(record.fragment.has_value()),
      opaque_path_(record.opaque_path),
      special_(url_internal::is_special_scheme(record.scheme)) {
  href_.reserve(serialised_size(record));
  // Appends `part` and returns where it stands; every part absent from the
  // URL gets an empty span at the position it would have.
  auto append = [this](std::string_view part) {
    const auto begin = std::uint32_t(href_.size());
    href_.append(part);
    return Span{begin, std::uint32_t(href_.size())};
  };

  href_ = record.scheme;
  // The scheme span excludes ':', which `protocol` adds back by extending one byte.
  scheme_end_ = std::uint32_t(href_.size());
  href_.push_back(':');
  if (record.host) {
    href_ += "//";
    username_ = append(record.username);
    if (!record.password.empty()) href_.push_back(':');
    password_ = append(record.password);
    if (!record.username.empty() || !record.password.empty()) href_.push_back('@');
    host_ = append(*record.host);
    if (record.port) href_.push_back(':');
    port_text_ = append(record.port ? std::to_string(*record.port) : std::string());
  } else {
    // Without a host, all four spans are empty at the position just after ':'.
    username_ = password_ = host_ = port_text_ = append({});
    if (needs_path_guard(record)) href_ += "/.";
  }
  path_ = append(record.path);
  if (record.query) href_.push_back('?');
  // The span excludes '?', so `search` reaches one byte back for it.
  query_ = append(text_or_empty(record.query));
  if (record.fragment) href_.push_back('#');
  fragment_ = append(text_or_empty(record.fragment));
}

std::optional<std::string_view> Url::host() const noexcept {
  if (!has_host_) return std::nullopt;
  return view(host_);
}

std::optional<HostKind> Url::host_kind() const noexcept {
  if (!has_host_) return std::nullopt;
  return host_kind_;
}

std::optional<std::string_view> Url::domain() const noexcept {
  if (!has_host_ || host_kind_ != HostKind::Domain) return std::nullopt;
  return view(host_);
}

std::string_view Url::host_and_port() const noexcept {
  // With a port the view runs from the host's start over ':' to the end of the port text.
  return view(host_.begin, port_ ? port_text_.end : host_.end);
}

std::optional<std::string_view> Url::query() const noexcept {
  if (!has_query_) return std::nullopt;
  return view(query_);
}

std::optional<std::string_view> Url::fragment() const noexcept {
  if (!has_fragment_) return std::nullopt;
  return view(fragment_);
}

std::string_view Url::search() const noexcept {
  // An empty query ("?") gives "" here, as an absent one does.
  if (query_.begin == query_.end) return {};
  return view(query_.begin - 1, query_.end);
}

std::string_view Url::hash() const noexcept {
  if (fragment_.begin == fragment_.end) return {};
  return view(fragment_.begin - 1, fragment_.end);
}

std::string Url::origin() const {
  const std::string_view scheme_text = scheme();
  if (scheme_text == "blob") {
    // A blob URL has the origin of the web URL it wraps.
    const auto inner = Url::parse(pathname());
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
    return "null";
  }
  if (scheme_text == "http" || scheme_text == "https" || scheme_text == "ws" ||
      scheme_text == "wss" || scheme_text == "ftp") {
    std::string out(scheme_text);
    out += "://";
    out += host_and_port();
    return out;
  }
  // File URLs and non-special schemes land here.
  return "null";
}

}  // namespace zelvo
