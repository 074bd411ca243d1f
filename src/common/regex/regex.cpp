#include "common/regex/regex.hpp"

#include <pcre2.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>

#include "common/regex/detail/regex_syntax.hpp"
#include "common/text/utf8.hpp"

namespace zelvo {
namespace detail {

// Group names of a pattern and their indices.
struct RegexNames {
  std::vector<std::pair<std::string, std::size_t>> entries;

  std::optional<std::size_t> find(std::string_view name) const {
    for (const auto& [entry_name, index] : entries) {
      if (entry_name == name) return index;
    }
    return std::nullopt;
  }
};

}  // namespace detail

namespace {

// Budgets of one search. PCRE2 applies the match limit to the attempt at each
// start position: a lazy scan costs about one unit per character, so
// legitimate scans of pages up to ~20 MB fit, and an exponential blow-up at
// one position stops within ~40 ms under JIT. Depth and heap bound the
// interpreter's backtracking memory; the JIT stack bounds the compiled
// matcher's (it is reserved per thread but only touched as deep patterns need).
constexpr std::uint32_t kMatchLimit = 20'000'000;
constexpr std::uint32_t kDepthLimit = 1'000'000;
constexpr std::uint32_t kHeapLimitKib = 20 * 1024;
constexpr std::size_t kJitStackStart = 32 * 1024;
constexpr std::size_t kJitStackMax = 8 * 1024 * 1024;

constexpr std::uint32_t kCompileOptions = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF |
                                          PCRE2_DOLLAR_ENDONLY | PCRE2_ALT_CIRCUMFLEX |
                                          PCRE2_NEVER_BACKSLASH_C;

std::atomic<std::uint64_t> limit_hits{0};

std::string pcre2_message(int code) {
  PCRE2_UCHAR buffer[256];
  const int length = pcre2_get_error_message(code, buffer, sizeof buffer);
  if (length < 0) return "error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

bool is_limit_error(int code) {
  return code == PCRE2_ERROR_MATCHLIMIT || code == PCRE2_ERROR_DEPTHLIMIT ||
         code == PCRE2_ERROR_HEAPLIMIT || code == PCRE2_ERROR_JIT_STACKLIMIT ||
         code == PCRE2_ERROR_NOMEMORY;
}

// Per-thread matching resources: the match context with the limits and the
// JIT stack, and a match data block reused by every search of the thread.
class MatchScratch {
 public:
  MatchScratch() {
    context_ = pcre2_match_context_create(nullptr);
    if (context_ == nullptr) throw std::bad_alloc();
    pcre2_set_match_limit(context_, kMatchLimit);
    pcre2_set_depth_limit(context_, kDepthLimit);
    pcre2_set_heap_limit(context_, kHeapLimitKib);
    jit_stack_ = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
    if (jit_stack_ != nullptr) pcre2_jit_stack_assign(context_, nullptr, jit_stack_);
  }
  ~MatchScratch() {
    pcre2_match_data_free(data_);
    pcre2_jit_stack_free(jit_stack_);
    pcre2_match_context_free(context_);
  }
  MatchScratch(const MatchScratch&) = delete;
  MatchScratch& operator=(const MatchScratch&) = delete;

  pcre2_match_context* context() const { return context_; }

  pcre2_match_data* data(std::uint32_t pairs) {
    if (pairs > pairs_) {
      pcre2_match_data_free(data_);
      pairs_ = std::max<std::uint32_t>(pairs, 16);
      data_ = pcre2_match_data_create(pairs_, nullptr);
      if (data_ == nullptr) {
        pairs_ = 0;
        throw std::bad_alloc();
      }
    }
    return data_;
  }

 private:
  pcre2_match_context* context_ = nullptr;
  pcre2_jit_stack* jit_stack_ = nullptr;
  pcre2_match_data* data_ = nullptr;
  std::uint32_t pairs_ = 0;
};

MatchScratch& thread_scratch() {
  thread_local MatchScratch scratch;
  return scratch;
}

// Frees a match data block made for one search.
struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

PCRE2_SPTR subject_pointer(std::string_view subject) {
  static constexpr char kEmpty[] = "";
  return reinterpret_cast<PCRE2_SPTR>(subject.data() != nullptr ? subject.data() : kEmpty);
}

}  // namespace

class Regex::Impl {
 public:
  explicit Impl(std::string_view pattern) : pattern_(pattern) {
    std::string translated;
    try {
      translated = translate_pattern(pattern);
    } catch (const std::invalid_argument& error) {
      throw RegexError(describe(error.what()));
    }
    code_ = compile(translated, kCompileOptions);
    translated_ = std::move(translated);
    std::uint32_t captures = 0;
    pcre2_pattern_info(code_, PCRE2_INFO_CAPTURECOUNT, &captures);
    capture_count_ = captures;
    read_names();
  }
  ~Impl() {
    pcre2_code_free(code_);
    pcre2_code_free(anchored_code_);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  const std::string& pattern() const { return pattern_; }
  std::size_t capture_count() const { return capture_count_; }
  const detail::RegexNames& names() const { return names_; }

  // Runs one search from `start`. On a match fills `spans` (group 0 first)
  // unless it is null and returns true; no match and a limit hit return false.
  // With `anchored` only a match that starts at `start` counts. It runs a
  // copy of the pattern compiled anchored: PCRE2 (10.42) does not keep a
  // match-time anchor once an ill-formed sequence ends the valid stretch that
  // holds `start`, and goes on searching in the stretches after it. The
  // interpreter does the same even with the compiled anchor, so the caller
  // still checks where the match starts.
  bool search(std::string_view subject, std::size_t start, std::vector<Span>* spans,
              bool anchored = false) const {
    const pcre2_code* code = anchored ? anchored_code() : code_;
    const auto pairs = static_cast<std::uint32_t>(capture_count_ + 1);
    MatchScratch& scratch = thread_scratch();
    pcre2_match_data* data = scratch.data(pairs);
    int rc = pcre2_match(code, subject_pointer(subject), subject.size(), start, 0, data,
                         scratch.context());
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> own_data;
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
      // Too deep for the JIT stack: the interpreter keeps its backtracking on
      // the heap. A fresh block lets that memory go right after the search.
      own_data.reset(pcre2_match_data_create(pairs, nullptr));
      if (!own_data) throw std::bad_alloc();
      data = own_data.get();
      rc = pcre2_match(code, subject_pointer(subject), subject.size(), start, PCRE2_NO_JIT, data,
                       scratch.context());
    }
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    if (rc < 0) {
      if (is_limit_error(rc)) {
        limit_hits.fetch_add(1, std::memory_order_relaxed);
        return false;
      }
      throw RegexError(describe("matching failed: " + pcre2_message(rc)));
    }
    if (spans == nullptr) return true;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    spans->resize(pairs);
    for (std::uint32_t i = 0; i < pairs; ++i) {
      const bool set = i < static_cast<std::uint32_t>(rc) && ovector[2 * i] != PCRE2_UNSET;
      (*spans)[i] =
          set ? Span{ovector[2 * i], ovector[2 * i + 1]} : Span{Match::kUnset, Match::kUnset};
    }
    return true;
  }

 private:
  std::string describe(std::string_view problem) const {
    return "regular expression \"" + pattern_ + "\": " + std::string(problem);
  }

  pcre2_code* compile(const std::string& translated, std::uint32_t options) const {
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    if (context == nullptr) throw std::bad_alloc();
    pcre2_set_newline(context, PCRE2_NEWLINE_LF);
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()),
                                     translated.size(), options, &error, &offset, context);
    pcre2_compile_context_free(context);
    if (code == nullptr) {
      throw RegexError(describe(
          pcre2_message(error) + " at offset " + std::to_string(offset) +
          (translated == pattern_ ? "" : " of its rewritten form \"" + translated + "\"")));
    }
    // Without JIT (not built in, or out of executable memory) the
    // interpreter runs the same pattern, only slower.
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    return code;
  }

  // The anchored copy, compiled on first use.
  const pcre2_code* anchored_code() const {
    std::call_once(anchored_once_, [this] {
      anchored_code_ = compile(translated_, kCompileOptions | PCRE2_ANCHORED);
    });
    return anchored_code_;
  }

  void read_names() {
    std::uint32_t count = 0;
    std::uint32_t entry_size = 0;
    PCRE2_SPTR table = nullptr;
    pcre2_pattern_info(code_, PCRE2_INFO_NAMECOUNT, &count);
    if (count == 0) return;
    pcre2_pattern_info(code_, PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
    pcre2_pattern_info(code_, PCRE2_INFO_NAMETABLE, &table);
    for (std::uint32_t i = 0; i < count; ++i) {
      PCRE2_SPTR entry = table + i * entry_size;
      const std::size_t index = (std::size_t{entry[0]} << 8) | entry[1];
      names_.entries.emplace_back(reinterpret_cast<const char*>(entry + 2), index);
    }
  }

  std::string pattern_;
  std::string translated_;
  pcre2_code* code_ = nullptr;
  mutable std::once_flag anchored_once_;
  mutable pcre2_code* anchored_code_ = nullptr;
  std::size_t capture_count_ = 0;
  detail::RegexNames names_;
};

// --- Match ---------------------------------------------------------------

bool Match::has_group(std::size_t index) const { return spans_.at(index).start != kUnset; }

std::optional<Span> Match::group_span(std::size_t index) const {
  if (!has_group(index)) return std::nullopt;
  return spans_[index];
}

std::string_view Match::group(std::size_t index) const {
  if (!has_group(index)) return {};
  return subject_.substr(spans_[index].start, spans_[index].size());
}

std::size_t Match::index_of(std::string_view name) const {
  const std::optional<std::size_t> index = names_ ? names_->find(name) : std::nullopt;
  if (!index) throw std::out_of_range("no capture group named \"" + std::string(name) + "\"");
  return *index;
}

std::string_view Match::group(std::string_view name) const { return group(index_of(name)); }

bool Match::has_group(std::string_view name) const { return has_group(index_of(name)); }

// --- Regex ---------------------------------------------------------------

Regex::Regex(std::string_view pattern) : impl_(std::make_unique<const Impl>(pattern)) {}
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
Regex::~Regex() = default;

const std::string& Regex::pattern() const { return impl_->pattern(); }

std::size_t Regex::capture_count() const { return impl_->capture_count(); }

std::optional<std::size_t> Regex::group_index(std::string_view name) const {
  return impl_->names().find(name);
}

bool Regex::is_match(std::string_view subject) const { return impl_->search(subject, 0, nullptr); }

namespace {

void check_search_start(std::string_view subject, std::size_t start) {
  if (start > subject.size()) {
    throw std::out_of_range("search start " + std::to_string(start) + " is past the end");
  }
  if (!text::is_char_boundary(subject, start)) {
    throw std::out_of_range("search start " + std::to_string(start) + " is inside a character");
  }
}

}  // namespace

std::optional<Match> Regex::find(std::string_view subject, std::size_t start) const {
  check_search_start(subject, start);
  Match match;
  if (!impl_->search(subject, start, &match.spans_)) return std::nullopt;
  match.subject_ = subject;
  match.names_ = &impl_->names();
  return match;
}

std::optional<Match> Regex::match_at(std::string_view subject, std::size_t start) const {
  check_search_start(subject, start);
  Match match;
  if (!impl_->search(subject, start, &match.spans_, true)) return std::nullopt;
  if (match.spans_[0].start != start) return std::nullopt;
  match.subject_ = subject;
  match.names_ = &impl_->names();
  return match;
}

void Regex::visit_matches(std::string_view subject, std::size_t start, VisitorRef visitor) const {
  check_search_start(subject, start);
  Match match;
  match.subject_ = subject;
  match.names_ = &impl_->names();
  std::optional<std::size_t> last_end;
  while (start <= subject.size() && impl_->search(subject, start, &match.spans_)) {
    const Span whole = match.span();
    if (whole.empty() && whole.end == last_end) {
      // An empty match where the previous match ended: step one character.
      if (whole.end >= subject.size()) break;
      start = whole.end + text::decode_at(subject, whole.end).length;
      continue;
    }
    if (!visitor(match)) return;
    last_end = whole.end;
    start = whole.end;
  }
}

std::vector<Match> Regex::find_all(std::string_view subject) const {
  std::vector<Match> matches;
  for_each_match(subject, [&matches](const Match& match) { matches.push_back(match); });
  return matches;
}

std::size_t Regex::count_matches(std::string_view subject) const {
  std::size_t count = 0;
  for_each_match(subject, [&count](const Match&) { ++count; });
  return count;
}

std::string Regex::replace_all(std::string_view subject, std::string_view replacement) const {
  return replace_all(subject, [replacement](const Match&) { return replacement; });
}

std::string Regex::escape(std::string_view text) {
  static constexpr std::string_view kMeta = "\\.+*?()|[]{}^$#&-~ \t\n\r\v\f";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\0') {
      out += "\\x00";
      continue;
    }
    if (kMeta.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::uint64_t Regex::limit_hit_count() { return limit_hits.load(std::memory_order_relaxed); }

// --- RegexSet ------------------------------------------------------------

RegexSet::RegexSet(std::initializer_list<std::string_view> patterns) {
  regexes_.reserve(patterns.size());
  for (std::string_view pattern : patterns) regexes_.emplace_back(pattern);
}

RegexSet::RegexSet(const std::vector<std::string>& patterns) {
  regexes_.reserve(patterns.size());
  for (const std::string& pattern : patterns) regexes_.emplace_back(pattern);
}

bool RegexSet::is_match(std::string_view subject) const {
  return std::any_of(regexes_.begin(), regexes_.end(),
                     [subject](const Regex& regex) { return regex.is_match(subject); });
}

std::vector<std::size_t> RegexSet::matches(std::string_view subject) const {
  std::vector<std::size_t> indices;
  for (std::size_t i = 0; i < regexes_.size(); ++i) {
    if (regexes_[i].is_match(subject)) indices.push_back(i);
  }
  return indices;
}

}  // namespace zelvo
