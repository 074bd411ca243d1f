// The URL state machine. It reads the input byte by byte: every character
// that steers the machine is ASCII, and bytes of multi-byte UTF-8 characters
// are percent-encoded one by one, which gives the same result as encoding
// the whole character.

#include "common/text/ascii.hpp"
#include "common/url/detail/url_internal.hpp"

namespace zelvo::url_internal {
namespace {

// Passed to `step` once the pointer has passed the last byte. Each state that rereads at the end
// receives it again, so every state can finish its part.
constexpr int kEof = -1;

enum class State {
  SchemeStart,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

// "%2e" is matched case-insensitively, so "%2E" is a dot segment too.
bool is_single_dot_segment(std::string_view s) { return s == "." || ascii::iequals(s, "%2e"); }

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || ascii::iequals(s, ".%2e") || ascii::iequals(s, "%2e.") ||
         ascii::iequals(s, "%2e%2e");
}

// "C:" or "C|".
bool is_windows_drive_letter(std::string_view s) {
  // "c|" passes here but is not normalised; only ':' is.
  return s.size() == 2 && ascii::is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

// A drive letter alone or followed by "/", "\", "?" or "#".
bool starts_with_windows_drive_letter(std::string_view s) {
  // "C:/x" and "C:" pass; "C:x" does not, because the third byte must end the segment.
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

// Bytes 0x80 and above, the parts of UTF-8 characters, are above 0x20 once unsigned and are never
// stripped.
bool is_c0_control_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// Drops leading and trailing C0 controls and spaces and every tab and
// newline, and repairs bad UTF-8. Copies only when something changes.
std::string_view clean_input(std::string_view input, std::string& storage) {
  while (!input.empty() && is_c0_control_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_control_or_space(input.back())) input.remove_suffix(1);
  // A first scan finds out whether a copy is needed at all; most inputs have no tab or newline.
  bool has_tab_or_newline = false;
  for (char c : input) has_tab_or_newline |= is_tab_or_newline(c);
  if (has_tab_or_newline) {
    for (char c : input) {
      if (!is_tab_or_newline(c)) storage.push_back(c);
    }
    // From here on `input` views `storage`, so the caller must keep `storage` alive while the view
    // is used.
    input = storage;
  }
  // `repaired` is a separate string, so moving it into `storage` is fine even when `input`
  // currently views `storage`.
  if (auto repaired = repair_utf8(input)) {
    storage = std::move(*repaired);
    input = storage;
  }
  return input;
}

// Reads one byte per `step` call, with `pointer_` as the cursor. A handler may move the cursor
// itself: ahead to swallow a whole run, or back one byte so that `run` sees the same byte again.
// Any handler returning false rejects the whole input.
class Parser {
 public:
  Parser(std::string_view input, const Url* base) : input_(input), base_(base) {}

  std::optional<UrlRecord> run() {
    const auto size = std::ptrdiff_t(input_.size());
    for (;;) {
      // Bytes are widened as unsigned, so 128–255 never collide with kEof.
      const int c = pointer_ < size ? static_cast<unsigned char>(input_[pointer_]) : kEof;
      if (!step(c)) return std::nullopt;
      // Stops after the step that saw kEof. A state that rereads at the end has moved the pointer
      // back below `size`, so the loop goes on and delivers kEof to the new state too.
      if (pointer_ >= size) break;
      ++pointer_;
    }
    // The record is moved out, so `run` is called once per Parser.
    return std::move(url_);
  }

 private:
  bool step(int c) {
    switch (state_) {
      case State::SchemeStart:
        return scheme_start(c);
      case State::NoScheme:
        return no_scheme(c);
      case State::SpecialRelativeOrAuthority:
        return special_relative_or_authority(c);
      case State::PathOrAuthority:
        return path_or_authority(c);
      case State::Relative:
        return relative(c);
      case State::RelativeSlash:
        return relative_slash(c);
      case State::SpecialAuthoritySlashes:
        return special_authority_slashes(c);
      case State::SpecialAuthorityIgnoreSlashes:
        return special_authority_ignore_slashes(c);
      case State::Authority:
        return authority(c);
      case State::Host:
        return host(c);
      case State::Port:
        return port(c);
      case State::File:
        return file(c);
      case State::FileSlash:
        return file_slash(c);
      case State::FileHost:
        return file_host(c);
      case State::PathStart:
        return path_start(c);
      case State::Path:
        return path(c);
      case State::OpaquePath:
        return opaque_path(c);
      case State::Query:
        return query(c);
      case State::Fragment:
        return fragment(c);
    }
    // Reached only by a value outside the enum, which rejects the input.
    return false;
  }

  // ------------------------------------------------------------ helpers

  // The input after the current character.
  std::string_view remaining() const {
    // With `pointer_` at -1 this is the whole input; past the end it is empty.
    const auto next = std::size_t(pointer_ + 1);
    return next < input_.size() ? input_.substr(next) : std::string_view();
  }
  // The input from the current character on.
  std::string_view rest() const {
    return std::size_t(pointer_) < input_.size() ? input_.substr(std::size_t(pointer_))
                                                 : std::string_view();
  }
  bool remaining_starts_with(char c) const {
    const std::string_view r = remaining();
    return !r.empty() && r.front() == c;
  }
  // "/" always ends a segment or authority; "\" does too in special URLs.
  bool is_slash(int c) const { return c == '/' || (special_ && c == '\\'); }
  // The end of the authority and of each path segment.
  bool is_delimiter(int c) const { return c == kEof || is_slash(c) || c == '?' || c == '#'; }

  // The position of the first character from the current one on that
  // satisfies `stop`, or the end of the input.
  template <class Stop>
  std::size_t find_in_rest(Stop stop) const {
    std::size_t end = std::size_t(pointer_);
    while (end < input_.size() && !stop(input_[end])) ++end;
    return end;
  }
  // The input from the current character up to `end`, which becomes the
  // last character read.
  std::string_view run_to(std::size_t end) {
    // Leaves the pointer one before `end`, and `run`'s increment lands on `end` for the next step.
    // Example: pointer 3 and end 7 return bytes 3..6, set the pointer to 6, and byte 7 (a
    // delimiter or the end) is read next in the same state.
    const std::string_view run = input_.substr(std::size_t(pointer_), end - std::size_t(pointer_));
    pointer_ = std::ptrdiff_t(end) - 1;
    return run;
  }
  // `run` advances after every step, so this makes the next step see the current byte again. From
  // position 0 the pointer becomes -1.
  void back() { --pointer_; }
  void go(State state) { state_ = state; }
  // Switches state and reads the current character again in the new one.
  void reread_in(State state) {
    go(state);
    back();
  }

  void set_scheme(std::string_view scheme) {
    url_.scheme = scheme;
    // Recomputed on every call, so slash and delimiter handling follow whichever scheme was set
    // last.
    special_ = is_special_scheme(url_.scheme);
  }

  bool begin_query_or_fragment(int c) {
    if (c == '?') {
      // The query becomes present but empty; the Query state appends to it. This replaces any
      // query copied from the base.
      url_.query.emplace();
      go(State::Query);
      return true;
    }
    if (c == '#') {
      url_.fragment.emplace();
      go(State::Fragment);
      return true;
    }
    return false;
  }

  void copy_base_host() {
    if (auto host = base_->host()) {
      url_.host.emplace(*host);
      // Dereferenced only when the base has a host, and then its host kind is set too.
      url_.host_kind = *base_->host_kind();
    } else {
      url_.host.reset();
    }
  }

  void copy_base_authority() {
    url_.username = base_->username();
    url_.password = base_->password();
    copy_base_host();
    url_.port = base_->port();
  }

  void copy_base_query() {
    if (auto query = base_->query()) {
      url_.query.emplace(*query);
    } else {
      url_.query.reset();
    }
  }

  bool base_is_file() const { return base_ != nullptr && base_->scheme() == "file"; }

  // The first segment of the base's path when it is a drive letter ("C:").
  std::string_view base_drive_letter() const {
    const std::string_view path = base_->pathname();
    // "/C:" and "/C:/a" yield "C:"; "/C:x" and paths shorter than three bytes yield "".
    if (path.size() < 3 || (path.size() > 3 && path[3] != '/')) return {};
    const std::string_view first = path.substr(1, 2);
    return is_normalized_windows_drive_letter(first) ? first : std::string_view();
  }

  // Removes the last path segment, except the drive letter of a file path.
  void shorten_path() {
    std::string& path = url_.path;
    // A file path that is just a drive letter is left whole: "/C:" stays "/C:".
    if (url_.scheme == "file" && path.size() == 3 &&
        is_normalized_windows_drive_letter(std::string_view(path).substr(1))) {
      return;
    }
    // A non-empty hierarchical path starts with '/', so this cuts from its last '/': "/a/b"
    // becomes "/a", and "/a" becomes "". An empty path is left as it is.
    if (!path.empty()) path.erase(path.rfind('/'));
  }

  bool set_host(std::string_view text) {
    auto host = parse_host(text, special_);
    // On failure the record's host is left unchanged; the caller fails the parse.
    if (!host) return false;
    url_.host = std::move(host->serialised);
    url_.host_kind = host->kind;
    return true;
  }

  // ------------------------------------------------------------ states

  // Reads "scheme:" when the input starts with one; otherwise the input is
  // read again from its start as a reference relative to the base.
  bool scheme_start(int c) {
    // Runs only at position 0. When the first byte is a letter, `end` is the first index that is
    // not a scheme character; otherwise 0 means there is no scheme.
    const std::size_t end = ascii::is_alpha(char(c)) ? find_in_rest([](char d) {
      return !ascii::is_alpha(d) && !ascii::is_digit(d) && d != '+' && d != '-' && d != '.';
    })
                                                     : 0;
    // "ab", "a/b" and "1a:" have no scheme. The input is read again from its first byte as a
    // reference relative to the base.
    if (end == 0 || end == input_.size() || input_[end] != ':') {
      reread_in(State::NoScheme);
      return true;
    }
    set_scheme(ascii::to_lower(input_.substr(0, end)));
    // The pointer lands on ':', so the next step reads the byte after it.
    pointer_ = std::ptrdiff_t(end);
    if (url_.scheme == "file") {
      go(State::File);
    } else if (special_ && base_ != nullptr && base_->scheme() == url_.scheme) {
      go(State::SpecialRelativeOrAuthority);
    } else if (special_) {
      go(State::SpecialAuthoritySlashes);
    } else if (remaining_starts_with('/')) {
      go(State::PathOrAuthority);
      ++pointer_;
    } else {
      // "mailto:x" and "sc:x" take an opaque path.
      url_.opaque_path = true;
      go(State::OpaquePath);
    }
    return true;
  }

  bool no_scheme(int c) {
    // A base with an opaque path only accepts a bare fragment such as "#f", which keeps the base's
    // scheme, path and query.
    if (base_ == nullptr || (base_->has_opaque_path() && c != '#')) return false;
    if (base_->has_opaque_path()) {
      set_scheme(base_->scheme());
      url_.path = base_->pathname();
      url_.opaque_path = true;
      copy_base_query();
      url_.fragment.emplace();
      go(State::Fragment);
    } else {
      go(base_is_file() ? State::File : State::Relative);
      // The first byte is read again by the chosen state.
      back();
    }
    return true;
  }

  bool special_relative_or_authority(int c) {
    if (c == '/' && remaining_starts_with('/')) {
      go(State::SpecialAuthorityIgnoreSlashes);
      ++pointer_;
    } else {
      reread_in(State::Relative);
    }
    return true;
  }

  bool path_or_authority(int c) {
    if (c == '/') {
      go(State::Authority);
    } else {
      reread_in(State::Path);
    }
    return true;
  }

  bool relative(int c) {
    set_scheme(base_->scheme());
    // The authority is not copied yet, because "//h" brings its own.
    if (is_slash(c)) {
      go(State::RelativeSlash);
      return true;
    }
    // Without a leading slash the result starts as the base minus its fragment. "?q" replaces the
    // query, "#f" keeps the base query, and empty input gives the base itself.
    copy_base_authority();
    url_.path = base_->pathname();
    copy_base_query();
    if (begin_query_or_fragment(c)) return true;
    if (c != kEof) {
      url_.query.reset();
      // "c" against a base path "/a/b" drops "b" and then appends "c", giving "/a/c".
      shorten_path();
      reread_in(State::Path);
    }
    return true;
  }

  bool relative_slash(int c) {
    if (special_ && (c == '/' || c == '\\')) {
      go(State::SpecialAuthorityIgnoreSlashes);
    } else if (c == '/') {
      go(State::Authority);
    } else {
      // "/x" keeps the base's authority but not its path. `url_.path` is still empty, so the
      // result path is "/x".
      copy_base_authority();
      reread_in(State::Path);
    }
    return true;
  }

  bool special_authority_slashes(int c) {
    go(State::SpecialAuthorityIgnoreSlashes);
    if (c == '/' && remaining_starts_with('/')) {
      ++pointer_;
    } else {
      // Without "//" the byte is read again, so "http:example.com" still reaches the authority.
      back();
    }
    return true;
  }

  bool special_authority_ignore_slashes(int c) {
    if (c != '/' && c != '\\') {
      reread_in(State::Authority);
    }
    return true;
  }

  // Reads "user:password@" up to the last "@" of the authority (earlier ones
  // belong to the credentials) and moves on to the host.
  bool authority(int) {
    const std::size_t end = find_in_rest([this](char d) { return is_delimiter(d); });
    const std::string_view section =
        input_.substr(std::size_t(pointer_), end - std::size_t(pointer_));
    // The last '@' ends the credentials, so "a@b@h" gives the username "a@b" and the host "h".
    const std::size_t at = section.rfind('@');
    if (at != std::string_view::npos) {
      if (at + 1 == section.size()) return false;  // credentials without a host
      const std::string_view credentials = section.substr(0, at);
      // Only the first ':' splits, so the password may contain ':'.
      const std::size_t colon = credentials.find(':');
      append_encoded(credentials.substr(0, colon), EncodeSet::Userinfo, url_.username);
      if (colon != std::string_view::npos) {
        append_encoded(credentials.substr(colon + 1), EncodeSet::Userinfo, url_.password);
      }
      // The pointer now stands on the first host byte; the reread below steps back onto '@' so
      // that `run` lands there again.
      pointer_ += std::ptrdiff_t(at + 1);
    }
    reread_in(State::Host);
    return true;
  }

  // Reads the host, up to a ":" outside brackets that starts the port or to
  // the end of the authority.
  bool host(int) {
    std::size_t end = std::size_t(pointer_);
    bool inside_brackets = false;
    for (; end < input_.size(); ++end) {
      const char d = input_[end];
      // A ':' inside brackets is part of an IPv6 address, so "[::1]:80" splits at the ':' after
      // ']'.
      if ((d == ':' && !inside_brackets) || is_delimiter(d)) break;
      if (d == '[') inside_brackets = true;
      if (d == ']') inside_brackets = false;
    }
    const std::string_view text = input_.substr(std::size_t(pointer_), end - std::size_t(pointer_));
    pointer_ = std::ptrdiff_t(end);
    if (end < input_.size() && input_[end] == ':') {
      if (text.empty() || !set_host(text)) return false;
      // The pointer stands on ':', so the Port state starts on the first digit.
      go(State::Port);
      return true;
    }
    if ((special_ && text.empty()) || !set_host(text)) return false;
    reread_in(State::PathStart);
    return true;
  }

  bool port(int c) {
    if (ascii::is_digit(char(c))) {
      buffer_.push_back(char(c));
      return true;
    }
    // Any non-digit that does not end the authority, as in "h:8a", rejects the URL.
    if (!is_delimiter(c)) return false;
    if (!buffer_.empty()) {
      std::uint32_t value = 0;
      for (char digit : buffer_) {
        // Checked after each digit, so long digit runs fail early and never wrap. "65536" fails on
        // its last digit; "00080" is 80.
        value = value * 10 + std::uint32_t(digit - '0');
        if (value > 65535) return false;
      }
      if (default_port(url_.scheme) == value) {
        url_.port.reset();
      } else {
        url_.port = std::uint16_t(value);
      }
      // `buffer_` is shared with the path state and must be empty when the path begins.
      buffer_.clear();
    }
    reread_in(State::PathStart);
    return true;
  }

  bool file(int c) {
    set_scheme("file");
    // A file URL always has a host, empty unless one is read later.
    url_.host.emplace();
    url_.host_kind = HostKind::Empty;
    if (c == '/' || c == '\\') {
      go(State::FileSlash);
      return true;
    }
    if (!base_is_file()) {
      // Without a file base, "file:x" becomes the path "/x".
      reread_in(State::Path);
      return true;
    }
    copy_base_host();
    url_.path = base_->pathname();
    copy_base_query();
    if (begin_query_or_fragment(c)) return true;
    if (c != kEof) {
      url_.query.reset();
      // A reference starting with a drive letter ("C:/x") replaces the base path instead of being
      // resolved against it.
      if (starts_with_windows_drive_letter(rest())) {
        url_.path.clear();
      } else {
        shorten_path();
      }
      reread_in(State::Path);
    }
    return true;
  }

  bool file_slash(int c) {
    if (c == '/' || c == '\\') {
      go(State::FileHost);
      return true;
    }
    if (base_is_file()) {
      copy_base_host();
      const std::string_view drive = base_drive_letter();
      if (!drive.empty() && !starts_with_windows_drive_letter(rest())) {
        url_.path.push_back('/');
        url_.path.append(drive);
      }
    }
    reread_in(State::Path);
    return true;
  }

  bool file_host(int c) {
    // Buffers the host bytes one by one until a slash, '?', '#' or the end.
    if (c != kEof && c != '/' && c != '\\' && c != '?' && c != '#') {
      buffer_.push_back(char(c));
      return true;
    }
    // The delimiter is read again by the next state.
    back();
    if (is_windows_drive_letter(buffer_)) {
      // The "host" is a drive letter: the path state takes the buffer over.
      go(State::Path);
      return true;
    }
    if (buffer_.empty()) {
      url_.host.emplace();
      url_.host_kind = HostKind::Empty;
    } else {
      if (!set_host(buffer_)) return false;
      // Compared after parsing, so "LOCALHOST" also gives an empty host.
      if (url_.host == "localhost") {
        url_.host.emplace();
        url_.host_kind = HostKind::Empty;
      }
      buffer_.clear();
    }
    go(State::PathStart);
    return true;
  }

  bool path_start(int c) {
    if (special_) {
      go(State::Path);
      // The first slash or backslash is consumed; any other byte is read again as the start of a
      // segment.
      if (c != '/' && c != '\\') back();
      return true;
    }
    // For other schemes '?' and '#' start the query or fragment directly, and the end leaves the
    // path empty.
    if (!begin_query_or_fragment(c) && c != kEof) {
      go(State::Path);
      if (c != '/') back();
    }
    return true;
  }

  bool path(int c) {
    if (!is_delimiter(c)) {
      // Take the whole run of segment characters at once.
      const std::size_t end = find_in_rest([this](char d) { return is_delimiter(d); });
      append_encoded(run_to(end), EncodeSet::Path, buffer_);
      return true;
    }
    const bool slash = is_slash(c);
    if (is_double_dot_segment(buffer_)) {
      shorten_path();
      // At the end, '?' or '#' the path keeps a trailing '/': "/a/b/.." gives "/a/", and "/a/../b"
      // gives "/b".
      if (!slash) url_.path.push_back('/');
    } else if (is_single_dot_segment(buffer_)) {
      if (!slash) url_.path.push_back('/');
    } else {
      if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) {
        buffer_[1] = ':';
      }
      // Empty segments are kept too, so "a//b" keeps its "//".
      url_.path.push_back('/');
      url_.path.append(buffer_);
    }
    buffer_.clear();
    // A slash or the end starts nothing; '?' and '#' switch state.
    begin_query_or_fragment(c);
    return true;
  }

  bool opaque_path(int c) {
    if (begin_query_or_fragment(c)) return true;
    if (c == ' ') {
      // A space just before the query or fragment is encoded so that the
      // path keeps it when they are removed.
      const bool before_delimiter = remaining_starts_with('?') || remaining_starts_with('#');
      url_.path.append(before_delimiter ? "%20" : " ");
    } else if (c != kEof) {
      // The path is built byte by byte here; only controls and non-ASCII bytes are encoded.
      append_encoded(static_cast<unsigned char>(c), EncodeSet::C0Control, url_.path);
    }
    return true;
  }

  bool query(int c) {
    if (c == '#') {
      url_.fragment.emplace();
      go(State::Fragment);
    } else if (c != kEof) {
      // The query runs up to the first '#'. The Query state is entered only after the query was
      // made present, so the dereference is valid.
      const std::size_t end = find_in_rest([](char d) { return d == '#'; });
      append_encoded(run_to(end), special_ ? EncodeSet::SpecialQuery : EncodeSet::Query,
                     *url_.query);
    }
    return true;
  }

  bool fragment(int c) {
    // Everything after the first '#' belongs to the fragment, including any further '#'.
    if (c != kEof) append_encoded(run_to(input_.size()), EncodeSet::Fragment, *url_.fragment);
    return true;
  }

  // Views the cleaned text, which `parse_record` keeps alive for the whole run.
  std::string_view input_;
  const Url* base_;
  // Signed, because rereading at position 0 moves it to -1.
  std::ptrdiff_t pointer_ = 0;
  State state_ = State::SchemeStart;
  UrlRecord url_;
  bool special_ = false;
  // Holds the current path segment, port digits or file host. Each state empties it before handing
  // over, except a drive letter in file_host, which the path state takes over.
  std::string buffer_;
};

}  // namespace

std::optional<UrlRecord> parse_record(std::string_view input, const Url* base) {
  std::string storage;
  // `storage` outlives the parser; the returned record owns all its strings.
  const std::string_view cleaned = clean_input(input, storage);
  return Parser(cleaned, base).run();
}

}  // namespace zelvo::url_internal
