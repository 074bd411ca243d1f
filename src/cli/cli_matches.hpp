#pragma once
// Reads the values of one parsed command (the program or a subcommand) back
// out of CLI11 by field name, checking and converting them. Every failure is
// a CLI::ParseError, reported like any other usage error (status 2).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace zelvo::cli {

class Matches {
 public:
  explicit Matches(const CLI::App& command) : command_(command) {}

  const CLI::App& command() const { return command_; }

  // Text values must be valid UTF-8; a value with a default falls back to it.
  std::string text(std::string_view field) const;
  std::optional<std::string> optional_text(std::string_view field) const;
  // A file-system path, taken byte for byte.
  std::filesystem::path path(std::string_view field) const;
  // Decimal numbers only: no sign on unsigned values, no '+', no other base.
  std::uint64_t unsigned64(std::string_view field) const;
  std::uint8_t unsigned8(std::string_view field) const;
  std::int64_t signed64(std::string_view field) const;
  // A signed 64-bit value that must not be negative (a day count).
  std::int64_t non_negative64(std::string_view field) const;
  std::optional<std::int64_t> optional_signed64(std::string_view field) const;
  // Given: true. Absent: the flag's default.
  bool flag(std::string_view field) const;
  // Every value of a repeatable option in command-line order.
  std::vector<std::string> texts(std::string_view field) const;

 private:
  const CLI::Option& find(std::string_view field) const;
  // The given value, else nullopt.
  std::optional<std::string> given(std::string_view field) const;
  // The given value, else the default.
  std::string given_or_default(std::string_view field) const;

  const CLI::App& command_;
};

// Whether `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

}  // namespace zelvo::cli
