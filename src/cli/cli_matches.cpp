/*
 * Reads a parsed CLI11 command back into typed values, field by field, after the parse. `find`
 * looks up a field first as a long option and then as a positional value name. `given` and
 * `given_or_default` give the raw text. Each typed reader converts that text and reports bad input
 * through `invalid_value` as a `CLI::ValidationError`, so the error reaches the user like the
 * parser's own.
 */
#include "cli/cli_matches.hpp"

#include <CLI/CLI.hpp>
#include <charconv>
#include <limits>
#include <type_traits>

#include "cli/cli_definition.hpp"
#include "common/core/console_text.hpp"
#include "common/text/utf8.hpp"

namespace zelvo::cli {
namespace {

// Used when the command has no argument for the field at all, which is reported as a missing
// required argument.
std::string not_provided(std::string_view field) {
  return "the following required argument was not provided: " + std::string(field);
}

std::string display_name(const CLI::Option& option) {
  // A positional is named without dashes, an option by its usual name.
  return option.get_positional() ? option.get_name(true, false) : option.get_name();
}

[[noreturn]] void invalid_value(const CLI::Option& option, std::string_view value,
                                std::string_view expected) {
  // Only valid UTF-8 is echoed back, and never a terminal control.
  const std::string shown = is_valid_utf8(value) ? " '" + console_safe(value) + "'" : "";
  // Uses CLI11's own validation exit code, so callers handle it like any parser error.
  throw CLI::ValidationError(
      "invalid value" + shown + " for '" + display_name(option) + "': " + std::string(expected),
      CLI::ExitCodes::ValidationError);
}

// Whole-string decimal conversion. std::from_chars takes no '+' and, for an
// unsigned type, no '-', and reports overflow instead of wrapping.
template <class Integer>
std::optional<Integer> parse_decimal(std::string_view text) {
  Integer value{};
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // `stop != end` refuses trailing text, so "12x" fails. "300" as a `uint8_t` fails on range, and
  // "-1" as an unsigned type fails outright.
  if (error != std::errc() || stop != end || text.empty()) return std::nullopt;
  return value;
}

template <class Integer>
std::string range_text() {
  using Shown = std::conditional_t<std::is_signed_v<Integer>, std::int64_t, std::uint64_t>;
  return "expected a decimal number from " +
         std::to_string(static_cast<Shown>(std::numeric_limits<Integer>::min())) + " to " +
         std::to_string(static_cast<Shown>(std::numeric_limits<Integer>::max()));
}

template <class Integer>
Integer to_integer(const CLI::Option& option, const std::string& text) {
  const auto value = parse_decimal<Integer>(text);
  if (!value) invalid_value(option, text, range_text<Integer>());
  return *value;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) { return text::is_valid_utf8(bytes); }

const CLI::Option& Matches::find(std::string_view field) const {
  // Trying "--field" and then "FIELD" lets one reader serve both options and positionals.
  const CLI::Option* option = command_.get_option_no_throw(option_name(field));
  if (option == nullptr) option = command_.get_option_no_throw(value_name(field));
  if (option == nullptr) {
    throw CLI::RequiredError(not_provided(field), CLI::ExitCodes::RequiredError);
  }
  return *option;
}

std::optional<std::string> Matches::given(std::string_view field) const {
  const CLI::Option& option = find(field);
  if (option.count() == 0) return std::nullopt;
  // If the value was given more than once, the last occurrence wins.
  return option.results().back();
}

std::string Matches::given_or_default(std::string_view field) const {
  if (auto value = given(field)) return *std::move(value);
  // For a form the definition gave no default, this is CLI11's default text.
  return find(field).get_default_str();
}

std::string Matches::text(std::string_view field) const {
  std::string value = given_or_default(field);
  if (!is_valid_utf8(value)) invalid_value(find(field), value, "not valid UTF-8");
  return value;
}

std::optional<std::string> Matches::optional_text(std::string_view field) const {
  if (!given(field)) return std::nullopt;
  return text(field);
}

std::filesystem::path Matches::path(std::string_view field) const {
  // No UTF-8 check is made here: the bytes of a path are kept exactly as given.
  return std::filesystem::path(given_or_default(field));
}

std::uint64_t Matches::unsigned64(std::string_view field) const {
  return to_integer<std::uint64_t>(find(field), given_or_default(field));
}

std::uint8_t Matches::unsigned8(std::string_view field) const {
  return to_integer<std::uint8_t>(find(field), given_or_default(field));
}

std::int64_t Matches::signed64(std::string_view field) const {
  return to_integer<std::int64_t>(find(field), given_or_default(field));
}

std::int64_t Matches::non_negative64(std::string_view field) const {
  const std::string text = given_or_default(field);
  const auto value = parse_decimal<std::int64_t>(text);
  // "-3" parses as a number but is still refused, with a range that starts at 0.
  if (!value || *value < 0) {
    invalid_value(find(field), text,
                  "expected a decimal number from 0 to " +
                      std::to_string(std::numeric_limits<std::int64_t>::max()));
  }
  return *value;
}

std::optional<std::int64_t> Matches::optional_signed64(std::string_view field) const {
  // An absent value gives nullopt without any conversion, while a given but invalid value throws.
  if (!given(field)) return std::nullopt;
  return signed64(field);
}

bool Matches::flag(std::string_view field) const {
  const CLI::Option& option = find(field);
  // A `flag_on_by_default` carries the default "true", so it reads as true whether given or not.
  return option.count() > 0 || option.get_default_str() == "true";
}

std::vector<std::string> Matches::texts(std::string_view field) const {
  const CLI::Option& option = find(field);
  // Every value is checked before any is returned, so one bad value fails the whole option.
  for (const auto& value : option.results()) {
    if (!is_valid_utf8(value)) invalid_value(option, value, "not valid UTF-8");
  }
  return option.results();
}

}  // namespace zelvo::cli
