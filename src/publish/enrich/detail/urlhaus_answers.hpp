#pragma once
// The three answers of the URLhaus API, read strictly field by field: keys
// that a record does not list are ignored; a listed key given twice, a value
// of another JSON type than the field allows, a missing or null
// `query_status` and a bad count are decode errors. An optional field that is
// absent or null reads as empty.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::publish::detail {

// A text that is not JSON or does not fit the record; what() says why.
class AnswerDecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Answer of "url/".
struct UrlResp {
  std::string query_status;
  std::optional<std::string> url_status;
  std::optional<std::string> date_added;
  std::optional<std::string> host;
  std::optional<std::vector<std::string>> tags;
  std::optional<std::string> urlhaus_reference;
};

// Answer of "host/".
struct HostResp {
  std::string query_status;
  std::optional<std::string> firstseen;
  std::optional<std::uint64_t> url_count;
  std::optional<std::string> urlhaus_reference;
  std::optional<std::vector<std::string>> tags;
};

// Answer of "payload/". `virustotal` may hold any JSON value; it is checked
// for nothing and kept as nothing.
struct PayloadResp {
  std::string query_status;
  std::optional<std::string> md5_hash;
  std::optional<std::string> sha256_hash;
  std::optional<std::string> firstseen;
  std::optional<std::string> lastseen;
  std::optional<std::string> file_type;
  std::optional<std::string> signature;
  std::optional<std::uint64_t> url_count;
  std::optional<std::string> urlhaus_download;
};

// Each throws AnswerDecodeError.
UrlResp decode_url_resp(std::string_view text);
HostResp decode_host_resp(std::string_view text);
PayloadResp decode_payload_resp(std::string_view text);

// Counts (`url_count`) come as a JSON integer from 0 to 2^64-1, as a string
// holding such a number, or as null for none; any other value is an
// AnswerDecodeError "data did not match any variant of untagged enum
// NumOrStr".
//
// The string form: an optional "+" and one or more decimal digits, at most
// 2^64-1. Throws AnswerDecodeError with the reason otherwise.
std::uint64_t parse_count_text(std::string_view text);

}  // namespace zelvo::publish::detail
