#pragma once
// What the enrichment sources have in common: the answer of one source about
// one indicator (EnrichResult), a failed or skipped lookup (EnrichError) and
// the interface every source implements (EnrichProvider).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zelvo::publish {

// One source's answer; every field is empty unless the source filled it.
struct EnrichResult {
  std::optional<std::uint64_t> url_count{};         // URLhaus host and payload answers
  std::optional<std::string> first_seen{};          // VirusTotal, RFC 3339 in UTC
  std::optional<std::string> urlhaus_status{};      // URLhaus url status, or "payload"
  std::optional<std::string> urlhaus_first_seen{};  // URLhaus, as URLhaus wrote it
  std::optional<std::vector<std::string>> tags{};   // URLhaus; an empty list is not absent
  std::optional<std::string> urlhaus_reference{};   // URLhaus
  std::optional<std::int32_t> vt_score{};           // VirusTotal, at most 100
  std::optional<std::int32_t> vt_hits{};            // VirusTotal

  bool operator==(const EnrichResult&) const = default;
};

enum class EnrichErrorKind { Skipped, Http, BadStatus, Json, Other };

// A lookup that gave no answer. `Skipped` means there was nothing to ask or
// nothing usable came back, and is not reported; the others are failures.
struct EnrichError {
  EnrichErrorKind kind = EnrichErrorKind::Skipped;
  std::string text{};  // empty for Skipped

  static EnrichError skipped() { return {}; }
  bool operator==(const EnrichError&) const = default;
};

// "skipped", "http error: <text>", "bad http status: <text>",
// "json decode error: <text>" or "other error: <text>".
std::string format_enrich_error(const EnrichError& error);

using LookupOutcome = std::variant<EnrichResult, EnrichError>;

// One enrichment source. `lookup` asks it about one indicator, given its
// value and its type name ("ip", "sha256", ...), and blocks until the answer
// is in; lookups of different providers may run at the same time on
// different threads. Failures of the exchange come back as an EnrichError;
// only a failure of the provider itself (an HTTP client that cannot be
// built) is thrown.
class EnrichProvider {
 public:
  virtual ~EnrichProvider() = default;
  virtual LookupOutcome lookup(std::string_view value, std::string_view ioc_type) const = 0;
  // The source's name as messages show it ("VirusTotal").
  virtual std::string_view name() const = 0;
};

}  // namespace zelvo::publish
