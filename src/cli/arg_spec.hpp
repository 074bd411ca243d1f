#pragma once
// The terms in which the program and each subcommand declare their
// arguments, once, as a `kArgs` table next to their struct (cli_model.hpp).
// The CLI11 definition (cli_definition.cpp) and the reading of a parse result
// back into the struct (parse_cli.cpp) are both generated from these tables.
//
// Each entry binds one field, by member pointer, to its command-line form, so
// a misspelt field does not compile. Its `field` text gives its names: the
// long option is the field with '-' for '_' ("max_results" is
// "--max-results"); the value name, also the name of a positional argument,
// is the field in capitals ("MAX_RESULTS").
//
// The field's type says how its value is read, and each form below accepts
// only the types that fit it:
//   std::string                    text, valid UTF-8
//   std::filesystem::path          a path, byte for byte
//   std::uint64_t, std::uint8_t,   a decimal number in the type's range
//   std::int64_t                   (no '+', no other base)
//   std::optional<std::string>,    absent when not given
//   std::optional<std::int64_t>
//   bool                           a flag, given once at most, no value
//   std::vector<std::string>       a repeatable option, values in order
// A field is filled from its entry only: a field without one keeps its
// initialiser.

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::cli {

enum class Form {
  option,               // single value with a default
  required_option,      // single value, must be given
  optional_option,      // single value, absent when not given
  env_option,           // single value, default from the environment, required without it
  flag,                 // no value; `default_text` is "true" or "false"
  repeated_option,      // one value per occurrence, any number of occurrences
  positional,           // required positional argument
  optional_positional,  // positional argument that may be left out
};

// What the parser definition needs of one argument, whatever its field type.
struct ArgText {
  std::string_view field;
  Form form;
  std::string_view default_text;  // for env_option: the variable's name
  std::string_view help;
  // What the value's path names ("file", "folder", "database"); empty for a
  // value that is no path.
  std::string_view path_of = {};
};

// One argument stored in `Record::*member`.
template <class Record, class Value>
struct Arg {
  Value Record::*member;
  ArgText text;
  bool negative_refused = false;

  // A text that is a path to a `what` ("file", "folder", "database"): given
  // as "--NAME=" with nothing after "=", it is refused, naming the option.
  constexpr Arg path_to(std::string_view what) const requires std::same_as<Value, std::string> ||
      std::same_as<Value, std::optional<std::string>> ||
      std::same_as<Value, std::filesystem::path> {
    Arg copy = *this;
    copy.text.path_of = what;
    return copy;
  }

  // A signed number that must not be negative (a day count).
  constexpr Arg non_negative() const requires std::same_as<Value, std::int64_t> {
    Arg copy = *this;
    copy.negative_refused = true;
    return copy;
  }
};

// The arguments of a record held in one field, declared by that record's own
// `kArgs`.
template <class Record, class Inner>
struct Nested {
  Inner Record::*member;
};

// The place of the chosen subcommand among the program's arguments: its
// definition adds every subcommand, its reading builds the chosen one.
template <class Record, class Command>
struct SubcommandSlot {
  Command Record::*member;
};

template <class Value>
concept SingleValue = std::same_as<Value, std::string> ||
    std::same_as<Value, std::filesystem::path> || std::same_as<Value, std::uint64_t> ||
    std::same_as<Value, std::uint8_t> || std::same_as<Value, std::int64_t>;

template <class Value>
concept OptionalValue = std::same_as<Value, std::optional<std::string>> ||
    std::same_as<Value, std::optional<std::int64_t>>;

template <class Record, SingleValue Value>
constexpr Arg<Record, Value> option(Value Record::*member, std::string_view field,
                                    std::string_view default_text, std::string_view help = {}) {
  return {member, {field, Form::option, default_text, help}};
}

template <class Record, SingleValue Value>
constexpr Arg<Record, Value> required_option(Value Record::*member, std::string_view field,
                                             std::string_view help = {}) {
  return {member, {field, Form::required_option, {}, help}};
}

template <class Record, OptionalValue Value>
constexpr Arg<Record, Value> optional_option(Value Record::*member, std::string_view field,
                                             std::string_view help = {}) {
  return {member, {field, Form::optional_option, {}, help}};
}

// The default comes from environment variable `variable`; without it (or
// with it empty) the option must be given.
template <class Record, SingleValue Value>
constexpr Arg<Record, Value> option_from_environment(Value Record::*member, std::string_view field,
                                                     std::string_view variable) {
  return {member, {field, Form::env_option, variable, {}}};
}

template <class Record>
constexpr Arg<Record, bool> flag(bool Record::*member, std::string_view field,
                                 std::string_view help = {}) {
  return {member, {field, Form::flag, "false", help}};
}

// A flag that is true whether given or not.
template <class Record>
constexpr Arg<Record, bool> flag_on_by_default(bool Record::*member, std::string_view field) {
  return {member, {field, Form::flag, "true", {}}};
}

template <class Record>
constexpr Arg<Record, std::vector<std::string>> repeated_option(
    std::vector<std::string> Record::*member, std::string_view field, std::string_view help) {
  return {member, {field, Form::repeated_option, {}, help}};
}

template <class Record, SingleValue Value>
constexpr Arg<Record, Value> positional(Value Record::*member, std::string_view field,
                                        std::string_view help = {}) {
  return {member, {field, Form::positional, {}, help}};
}

template <class Record, OptionalValue Value>
constexpr Arg<Record, Value> optional_positional(Value Record::*member, std::string_view field,
                                                 std::string_view help = {}) {
  return {member, {field, Form::optional_positional, {}, help}};
}

template <class Record, class Inner>
constexpr Nested<Record, Inner> nested(Inner Record::*member) {
  return {member};
}

template <class Record, class Command>
constexpr SubcommandSlot<Record, Command> subcommand_slot(Command Record::*member) {
  return {member};
}

}  // namespace zelvo::cli
