/*
 * Decodes URLhaus JSON answers into three response structs. parse_answer parses the text once and
 * records which top-level keys occurred more than once. RecordReader holds that result and
 * requires a JSON object. Each of its accessors looks up one key through field, which rejects a
 * repeated key before any type check. The decode functions read their fields in a fixed order, so
 * the first bad field decides the error message. parse_count_text also reads counts that arrive as
 * strings.
 */
#include "publish/enrich/detail/urlhaus_answers.hpp"

#include <fmt/format.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <set>

#include "common/json/json_reader.hpp"
#include "common/text/ascii.hpp"

namespace zelvo::publish::detail {
namespace {

using Json = nlohmann::json;

// The parsed document and the top-level keys that appeared more than once.
struct ParsedAnswer {
  Json document;
  // std::less<> allows lookups with a string_view key, as field does, without building a
  // std::string.
  std::set<std::string, std::less<>> repeated_keys;
};

ParsedAnswer parse_answer(std::string_view text) {
  ParsedAnswer parsed;
  try {
    auto read = read_outside_json(text, {.repeated = RepeatedTopKeys::collect});
    parsed.document = std::move(read.document);
    parsed.repeated_keys.insert(read.repeated_top_keys.begin(), read.repeated_top_keys.end());
  } catch (const Json::exception& error) {
    throw AnswerDecodeError(error.what());
  } catch (const JsonRefused& refused) {  // nested too deep
    throw AnswerDecodeError(refused.what());
  }
  return parsed;
}

// Reads the listed fields of one record out of a parsed answer.
class RecordReader {
 public:
  // record_ is a view of the name passed in. Each decode function passes a string literal, which
  // lives for the whole program.
  RecordReader(std::string_view text, std::string_view record)
      : parsed_(parse_answer(text)), record_(record) {
    // An answer of "[]" gives "invalid type: array, expected struct UrlResp".
    if (!parsed_.document.is_object()) {
      throw AnswerDecodeError(fmt::format("invalid type: {}, expected struct {}",
                                          parsed_.document.type_name(), record_));
    }
  }

  std::string required_string(std::string_view key) const {
    const Json* value = field(key);
    // A null counts as missing for a required field.
    if (value == nullptr || value->is_null()) {
      throw AnswerDecodeError(fmt::format("missing field `{}` in struct {}", key, record_));
    }
    if (!value->is_string()) throw wrong_type(key, *value, "a string");
    return value->get<std::string>();
  }

  std::optional<std::string> optional_string(std::string_view key) const {
    const Json* value = field(key);
    if (value == nullptr || value->is_null()) return std::nullopt;
    if (!value->is_string()) throw wrong_type(key, *value, "a string");
    return value->get<std::string>();
  }

  std::optional<std::vector<std::string>> optional_strings(std::string_view key) const {
    const Json* value = field(key);
    if (value == nullptr || value->is_null()) return std::nullopt;
    if (!value->is_array()) throw wrong_type(key, *value, "a sequence of strings");
    std::vector<std::string> texts;
    for (const Json& element : *value) {
      if (!element.is_string()) throw wrong_type(key, element, "a string in the sequence");
      texts.push_back(element.get<std::string>());
    }
    return texts;
  }

  std::optional<std::uint64_t> optional_count(std::string_view key) const {
    const Json* value = field(key);
    if (value == nullptr || value->is_null()) return std::nullopt;
    // Any non-negative JSON integer is accepted. A negative integer such as -1, a float such as
    // 3.5, a bool, an array or an object falls through to the NumOrStr error.
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
      return static_cast<std::uint64_t>(value->get<std::int64_t>());
    }
    if (value->is_string()) {
      try {
        // Errors from the string form are rethrown with the field and record named, for example
        // "field `url_count` of struct HostResp: invalid digit found in string".
        return parse_count_text(value->get_ref<const std::string&>());
      } catch (const AnswerDecodeError& error) {
        throw AnswerDecodeError(
            fmt::format("field `{}` of struct {}: {}", key, record_, error.what()));
      }
    }
    throw AnswerDecodeError("data did not match any variant of untagged enum NumOrStr");
  }

  // A field that may hold any JSON value (still subject to the repeat rule).
  void any_value(std::string_view key) const { field(key); }

 private:
  // The repeat rule covers only keys the record asks for. A repeated key that no accessor reads is
  // never looked up, so it is ignored.
  const Json* field(std::string_view key) const {
    if (parsed_.repeated_keys.contains(key)) {
      throw AnswerDecodeError(fmt::format("duplicate field `{}` in struct {}", key, record_));
    }
    const auto found = parsed_.document.find(key);
    return found == parsed_.document.end() ? nullptr : &*found;
  }

  AnswerDecodeError wrong_type(std::string_view key, const Json& value,
                               std::string_view expected) const {
    return AnswerDecodeError(
        fmt::format("invalid type for field `{}` of struct {}: {}, expected {}", key, record_,
                    value.type_name(), expected));
  }

  ParsedAnswer parsed_;
  std::string_view record_;
};

}  // namespace

// Reads digits by hand, rejecting signs other than a leading "+". "" gives the empty-string error,
// and "+", "-5" and "1x" give the invalid-digit error.
std::uint64_t parse_count_text(std::string_view text) {
  if (text.empty()) throw AnswerDecodeError("cannot parse integer from empty string");
  std::string_view digits = text;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) throw AnswerDecodeError("invalid digit found in string");
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t count = 0;
  for (char c : digits) {
    if (!ascii::is_digit(c)) throw AnswerDecodeError("invalid digit found in string");
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // This tests count * 10 + digit > max without overflowing. "18446744073709551615" passes, but
    // "18446744073709551616" throws: at its last digit, count 1844674407370955161 exceeds (max -
    // 6) / 10 = 1844674407370955160.
    if (count > (kMax - digit) / 10) {
      throw AnswerDecodeError("number too large to fit in target type");
    }
    count = count * 10 + digit;
  }
  return count;
}

UrlResp decode_url_resp(std::string_view text) {
  // Parsing happens here, so a bad text or a non-object answer throws before any field is read.
  const RecordReader read(text, "UrlResp");
  UrlResp answer;
  answer.query_status = read.required_string("query_status");
  answer.url_status = read.optional_string("url_status");
  answer.date_added = read.optional_string("date_added");
  answer.host = read.optional_string("host");
  answer.tags = read.optional_strings("tags");
  answer.urlhaus_reference = read.optional_string("urlhaus_reference");
  return answer;
}

HostResp decode_host_resp(std::string_view text) {
  const RecordReader read(text, "HostResp");
  HostResp answer;
  answer.query_status = read.required_string("query_status");
  answer.firstseen = read.optional_string("firstseen");
  answer.url_count = read.optional_count("url_count");
  answer.urlhaus_reference = read.optional_string("urlhaus_reference");
  answer.tags = read.optional_strings("tags");
  return answer;
}

PayloadResp decode_payload_resp(std::string_view text) {
  const RecordReader read(text, "PayloadResp");
  PayloadResp answer;
  answer.query_status = read.required_string("query_status");
  answer.md5_hash = read.optional_string("md5_hash");
  answer.sha256_hash = read.optional_string("sha256_hash");
  answer.firstseen = read.optional_string("firstseen");
  answer.lastseen = read.optional_string("lastseen");
  answer.file_type = read.optional_string("file_type");
  answer.signature = read.optional_string("signature");
  answer.url_count = read.optional_count("url_count");
  answer.urlhaus_download = read.optional_string("urlhaus_download");
  // Read only so that a repeated "virustotal" key is a decode error. Its value is not kept.
  read.any_value("virustotal");
  return answer;
}

}  // namespace zelvo::publish::detail
