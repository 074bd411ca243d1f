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
  if (head.method != "GET" && head.method != "HEAD") return 0;
  const std::size_t question = head.target.find('?');
  const std::string_view path = head.target.substr(0, question);
  const std::string_view query =
      question == std::string_view::npos ? std::string_view{} : head.target.substr(question + 1);
  // The shapes of the server's routes with an {id}: the objects route reads
  // its query.
  const auto objects_id = detail::match_route_shape("/taxii2/api/collections/{id}/objects/?", path);
  const auto collection_id = detail::match_route_shape("/taxii2/api/collections/{id}/?", path);
  // A path has one shape at most, and an id is one segment.
  if (objects_id && collection_id) __builtin_trap();
  const auto raw_id = objects_id ? objects_id : collection_id;
  if (!raw_id) return 0;
  if (raw_id->empty() || raw_id->find('/') != std::string_view::npos) __builtin_trap();
  const detail::TargetReading reading =
      detail::read_route_arguments(*raw_id, query, objects_id.has_value());
  if (!reading.request) return 0;
  const detail::TaxiiRequest& request = *reading.request;
  if (request.after_row && parse_next_token(next_token(*request.after_row)) != request.after_row) {
    __builtin_trap();
  }
  if (accepted && objects_id && taxii_collection_body(request.collection_id)) {
    list_objects(request);
  }
  return 0;
}
