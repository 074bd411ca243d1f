#include "ingest/stix_import/detail/indicator_pattern.hpp"

#include <array>

#include "common/regex/regex.hpp"

namespace zelvo::ingest::detail {
namespace {

struct ObservableForm {
  std::string_view type;
  Regex pattern;
};

// `object_path` compared to a quoted string: inside the quotes any character
// but a quote or a backslash, or a backslash and the character it escapes.
// The repetitions are possessive (the two kinds of step never overlap, so
// giving one back can never end at a quote): a value of any length then
// matches without a backtracking frame per character, where the search's
// limits would otherwise stop it, and every value after it, unseen.
Regex string_comparison(std::string_view object_path) {
  return Regex(std::string(object_path) + R"(\s*=\s*'((?:[^'\\]++|\\.)++)')");
}

const std::array<ObservableForm, 8>& observable_forms() {
  static const std::array<ObservableForm, 8> kForms{{
      {"ip", string_comparison("ipv4-addr:value")},
      {"ip", string_comparison("ipv6-addr:value")},
      {"domain", string_comparison("domain-name:value")},
      {"url", string_comparison("url:value")},
      {"email", string_comparison("email-addr:value")},
      {"sha256",
       Regex(
           R"(file:hashes(?:\.'SHA-256'|\.SHA-256|\.SHA256|\.sha256|\."SHA-256")?\s*=\s*'([a-fA-F0-9]{64})')")},
      {"sha1",
       Regex(
           R"(file:hashes(?:\.'SHA-1'|\.SHA-1|\.SHA1|\.sha1|\."SHA-1")?\s*=\s*'([a-fA-F0-9]{40})')")},
      {"md5", Regex(R"(file:hashes(?:\.'MD5'|\.MD5|\.md5|\."MD5")?\s*=\s*'([a-fA-F0-9]{32})')")},
  }};
  return kForms;
}

// The value a quoted string literal stands for: each backslash dropped and
// the character after it kept.
std::string unescaped(std::string_view quoted) {
  std::string out;
  out.reserve(quoted.size());
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    if (quoted[i] == '\\' && i + 1 < quoted.size()) ++i;
    out += quoted[i];
  }
  return out;
}

}  // namespace

std::vector<PatternObservable> pattern_observables(std::string_view pattern) {
  std::vector<PatternObservable> found;
  for (const ObservableForm& form : observable_forms()) {
    form.pattern.for_each_match(pattern, [&](const Match& match) {
      found.push_back({std::string(form.type), unescaped(match.group(1))});
    });
  }
  return found;
}

}  // namespace zelvo::ingest::detail
