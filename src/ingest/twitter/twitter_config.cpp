/*
 * Reads typed values out of a twitter.yaml mapping and chooses the bearer token. Each getter finds
 * its key with `member`, then classifies the scalar with `scalar_type`. That function treats a
 * quoted scalar as a string and types a plain one by its spelling under the YAML core schema. A
 * value of any other type than the one asked for reads as absent. resolve_bearer picks the token;
 * bearer_warning and check_bearer_for_header are then applied to what it picked. clamp_max_results
 * keeps a requested count inside the API's range.
 */
#include "ingest/twitter/twitter_config.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>

#include "common/config/secret_warning.hpp"
#include "common/text/utf8.hpp"

namespace zelvo::ingest {
namespace {

// Read last by resolve_bearer and named in both warnings as the place the token belongs.
constexpr std::string_view kBearerVariable = "TWITTER_BEARER";

// The YAML type of a scalar under the core schema.
enum class ScalarType { null, boolean, integer, floating, string };

// False for empty text, so a bare "0x" or "+" is never a number; bytes pass through unsigned char
// because the <cctype> tests are undefined for other negative values.
bool all_of_class(std::string_view text, int (*test)(int)) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
    return test(static_cast<unsigned char>(c)) != 0;
  });
}

int is_octal(int c) { return c >= '0' && c <= '7'; }

// Removes at most one sign: "+-1" becomes "-1", which then fails every digit test.
std::string_view without_sign(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  return text;
}

// The hex and octal forms take no sign: "-0x1A" falls to the decimal test, fails on 'x', and stays
// a string; "0o8" is not an integer.
bool is_core_integer(std::string_view text) {
  if (text.starts_with("0x")) return all_of_class(text.substr(2), isxdigit);
  if (text.starts_with("0o")) return all_of_class(text.substr(2), is_octal);
  return all_of_class(without_sign(text), isdigit);
}

// Accepts "1.5", ".5", "1.", "1e3" and "-2.5E-3"; rejects "." (whole and fraction both empty) and
// "1e" (empty exponent). Plain digits such as "12" pass too, which is why scalar_type tests
// integers first.
bool is_core_float(std::string_view text) {
  text = without_sign(text);
  if (text == ".inf" || text == ".Inf" || text == ".INF") return true;
  if (text == ".nan" || text == ".NaN" || text == ".NAN") return true;
  const auto exponent = text.find_first_of("eE");
  const std::string_view mantissa = text.substr(0, exponent);
  if (exponent != std::string_view::npos &&
      !all_of_class(without_sign(text.substr(exponent + 1)), isdigit)) {
    return false;
  }
  const auto dot = mantissa.find('.');
  if (dot == std::string_view::npos) return all_of_class(mantissa, isdigit);
  const std::string_view whole = mantissa.substr(0, dot);
  const std::string_view fraction = mantissa.substr(dot + 1);
  if (whole.empty()) return all_of_class(fraction, isdigit);
  return all_of_class(whole, isdigit) && (fraction.empty() || all_of_class(fraction, isdigit));
}

// The order of the tests decides overlapping spellings: an empty plain scalar is null, and "12" is
// an integer even though is_core_float would also accept it.
ScalarType scalar_type(const YAML::Node& node) {
  // yaml-cpp tags a quoted scalar "!" and an untagged plain one "?"; an
  // explicit tag is looked through and the text resolved as a plain scalar.
  if (node.Tag() == "!") return ScalarType::string;
  const std::string& text = node.Scalar();
  if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL") {
    return ScalarType::null;
  }
  for (std::string_view word : {"true", "True", "TRUE", "false", "False", "FALSE"}) {
    if (text == word) return ScalarType::boolean;
  }
  if (is_core_integer(text)) return ScalarType::integer;
  if (is_core_float(text)) return ScalarType::floating;
  return ScalarType::string;
}

bool is_string(const YAML::Node& node) {
  return node.IsScalar() && scalar_type(node) == ScalarType::string;
}

// Scans the entries and returns the first whose key is a scalar with exactly this text; non-scalar
// keys are skipped and a non-mapping document has no members.
std::optional<YAML::Node> member(const YAML::Node& document, std::string_view key) {
  if (!document.IsMap()) return std::nullopt;
  for (const auto& entry : document) {
    if (entry.first.IsScalar() && entry.first.Scalar() == key) return entry.second;
  }
  return std::nullopt;
}

// The whole text must be consumed; an empty text, any sign, or a value past 64 bits
// (result_out_of_range) gives none.
std::optional<std::uint64_t> parse_unsigned(std::string_view digits, int base) {
  std::uint64_t value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

// For [a, 5, "5"] the result is "a" and "5", the plain 5 being an integer and so skipped.
std::vector<std::string> yaml_string_list(const YAML::Node& document, std::string_view key) {
  std::vector<std::string> out;
  const auto node = member(document, key);
  if (!node || !node->IsSequence()) return out;
  for (const auto& element : *node) {
    if (is_string(element)) out.push_back(element.Scalar());
  }
  return out;
}

std::optional<std::string> yaml_string(const YAML::Node& document, std::string_view key) {
  const auto node = member(document, key);
  if (!node || !is_string(*node)) return std::nullopt;
  return node->Scalar();
}

// scalar_type has already limited the text to the six boolean spellings, so its first letter alone
// tells true from false.
std::optional<bool> yaml_bool(const YAML::Node& document, std::string_view key) {
  const auto node = member(document, key);
  if (!node || !node->IsScalar() || scalar_type(*node) != ScalarType::boolean) return std::nullopt;
  return node->Scalar()[0] == 't' || node->Scalar()[0] == 'T';
}

// The prefix is stripped and the digits parsed in base 16 or 8; decimal text loses at most a
// leading '+'.
std::optional<std::uint64_t> yaml_as_number(const YAML::Node& document, std::string_view key) {
  const auto node = member(document, key);
  if (!node || !node->IsScalar() || scalar_type(*node) != ScalarType::integer) return std::nullopt;
  std::string_view text = node->Scalar();
  if (text.starts_with("0x")) return parse_unsigned(text.substr(2), 16);
  if (text.starts_with("0o")) return parse_unsigned(text.substr(2), 8);
  if (text.starts_with('-')) {
    // Only a negative zero is not negative.
    if (text.find_first_not_of('0', 1) != std::string_view::npos) return std::nullopt;
    return 0;
  }
  if (text.starts_with('+')) text.remove_prefix(1);
  return parse_unsigned(text, 10);
}

// A --bearer given even as an empty string wins; a file `bearer` that is not a YAML string (a
// plain number, say) is skipped and the environment is consulted; an environment value that is not
// valid UTF-8 counts as unset.
std::optional<Bearer> resolve_bearer(const std::optional<std::string>& option,
                                     const YAML::Node& document, const EnvLookup& env) {
  if (option) return Bearer{*option, BearerSource::command_line};
  if (auto from_file = yaml_string(document, "bearer")) {
    return Bearer{std::move(*from_file), BearerSource::file};
  }
  // The std::string supplies the terminator that c_str needs and a string_view lacks.
  auto from_env = env(std::string(kBearerVariable).c_str());
  if (from_env && text::is_valid_utf8(*from_env))
    return Bearer{std::move(*from_env), BearerSource::environment};
  return std::nullopt;
}

std::optional<std::string> bearer_warning(BearerSource source) {
  switch (source) {
    case BearerSource::command_line:
      return config::secret_warning("[twitter]", "the bearer token was given on the command line",
                                    kBearerVariable);
    case BearerSource::file:
      return config::secret_warning(
          "[twitter]", "the bearer token was read from the twitter.yaml file", kBearerVariable);
    case BearerSource::environment:
      break;
  }
  return std::nullopt;
}

// Tab is allowed; every other byte below 0x20 and DEL (0x7f) throws, so "abc\r\n" is rejected,
// while bytes of 0x80 and above pass.
void check_bearer_for_header(std::string_view token) {
  const bool unsendable = std::any_of(token.begin(), token.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7f;
  });
  if (unsendable) {
    throw std::runtime_error(
        "Twitter Bearer token holds a control character and cannot be sent in a header");
  }
}

// With low 10, 0 becomes 10, 50 stays 50 and 500 becomes 100; std::clamp needs low at most
// kMaxResults, which both minimums are.
std::uint64_t clamp_max_results(std::uint64_t value, std::uint64_t low) {
  return std::clamp(value, low, kMaxResults);
}

}  // namespace zelvo::ingest
