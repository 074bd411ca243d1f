#include "ingest/stix_import/detail/indicator_pattern.hpp"

#include <array>

#include "common/regex/regex.hpp"

namespace zelvo::ingest::detail {
namespace {

struct ObservableForm {
  std::string_view type;
  Regex pattern;
};

const std::array<ObservableForm, 6>& observable_forms() {
  static const std::array<ObservableForm, 6> kForms{{
      {"ip", Regex(R"(ipv4-addr:value\s*=\s*'([^']+)')")},
      {"domain", Regex(R"(domain-name:value\s*=\s*'([^']+)')")},
      {"url", Regex(R"(url:value\s*=\s*'([^']+)')")},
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

}  // namespace

std::vector<PatternObservable> pattern_observables(std::string_view pattern) {
  std::vector<PatternObservable> found;
  for (const ObservableForm& form : observable_forms()) {
    form.pattern.for_each_match(pattern, [&](const Match& match) {
      found.push_back({std::string(form.type), std::string(match.group(1))});
    });
  }
  return found;
}

}  // namespace zelvo::ingest::detail
