// Fuzz target: the TAXII server's reading of a request, in the order the
// server answers it. The input is a request head: the first line is
// "METHOD target", each further line a "Name: value" header; only
// Authorization matters to the server.

#include "publish/taxii_server/detail/taxii_request.hpp"

#include <sstream>
#include <string>
#include <utility>

#include "common/core/skip_reporter.hpp"
#include "common/db/database.hpp"
#include "common/db/schema.hpp"
#include "common/db/statement_cache.hpp"
#include "common/text/ascii.hpp"
#include "fuzz_input.hpp"
#include "publish/taxii_server/taxii_answers.hpp"
#include "publish/taxii_server/taxii_objects.hpp"

namespace {

using namespace zelvo::publish;

struct RequestHead {
  std::string_view method;
  std::string_view target;
  std::optional<std::string_view> authorization;
};

std::string_view next_line(std::string_view& text) {
  const std::size_t end = text.find('\n');
  const std::string_view line = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  return line;
}

RequestHead read_head(std::string_view text) {
  RequestHead head;
  const std::string_view first = next_line(text);
  const std::size_t space = first.find(' ');
  head.method = first.substr(0, space);
  head.target = space == std::string_view::npos ? std::string_view{} : first.substr(space + 1);
  while (!text.empty()) {
    const std::string_view line = next_line(text);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (zelvo::ascii::iequals(line.substr(0, colon), "authorization")) {
      std::string_view value = line.substr(colon + 1);
      while (value.starts_with(' ')) value.remove_prefix(1);
      head.authorization = value;
    }
  }
  return head;
}

// The objects page of a request, from an empty database.
void list_objects(const detail::TaxiiRequest& request) {
  static zelvo::db::CachedConnection conn = [] {
    zelvo::db::Connection opened = zelvo::db::Connection::open(":memory:");
    zelvo::db::ensure_schema(opened);
    return zelvo::db::CachedConnection(std::move(opened));
  }();
  static std::ostringstream discarded;
  static const zelvo::SkipReporter skips(discarded);
  const ObjectsPage page{.collection = request.collection_id,
                         .limit = clamp_objects_limit(request.limit),
                         .after_row = request.after_row.value_or(0)};
  (void)objects_envelope(conn, page, skips);
  discarded.str({});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const RequestHead head = read_head(zelvo::fuzz::as_text(data, size));
  const bool accepted = taxii_bearer_accepted(head.authorization, "fuzz-api-key");
  const auto route = detail::taxii_route_of(head.target.substr(0, head.target.find('?')));
  if (!route || (head.method != "GET" && head.method != "HEAD")) return 0;
  const detail::TargetReading reading = detail::read_taxii_target(head.target);
  if (!reading.request) return 0;
  const detail::TaxiiRequest& request = *reading.request;
  // A target that reads has the route its path showed.
  if (request.route != *route) __builtin_trap();
  if (request.after_row && parse_next_token(next_token(*request.after_row)) != request.after_row) {
    __builtin_trap();
  }
  if (!accepted) return 0;
  if (request.route == detail::TaxiiRoute::Discovery)
    (void)taxii_discovery_body("http://127.0.0.1:9000");
  if (request.route == detail::TaxiiRoute::Objects &&
      taxii_collection_body(request.collection_id)) {
    list_objects(request);
  }
  return 0;
}
