#pragma once
// Strict reading of YAML documents into records: a known key given twice or a
// required key missing is an error naming the key; unknown keys are ignored.
// yaml-cpp keeps repeated keys of a mapping, so the checks are made here.

#include <yaml-cpp/yaml.h>

#include <initializer_list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::yaml_read {

// A document that is valid YAML but not of the expected shape.
class ShapeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses a text holding exactly one YAML document (an empty text gives a null
// node). Syntax errors are yaml-cpp's own exceptions; a document nested
// beyond yaml-cpp's depth limit is a ShapeError saying so.
YAML::Node parse_document(std::string_view text);

// Throws "invalid type: <what the node is>, expected <expected>" with the
// node's position.
[[noreturn]] void fail_type(const YAML::Node& node, std::string_view expected);

// One mapping read as a record named `shape` (for example "struct Feeds").
class Record {
 public:
  Record(const YAML::Node& node, std::string_view shape,
         std::initializer_list<std::string_view> known_keys);

  // The value of a required key; throws "missing field `key`" when absent.
  const YAML::Node& required(std::string_view key) const;
  // The value of an optional key, or none.
  std::optional<YAML::Node> optional(std::string_view key) const;

 private:
  YAML::Node node_;
  std::map<std::string, YAML::Node, std::less<>> fields_;
};

// A scalar as text; anything else is a type error.
std::string text(const YAML::Node& node);
// Null or absent gives none; a scalar gives its text.
std::optional<std::string> optional_text(const std::optional<YAML::Node>& node);
// A sequence of scalars.
std::vector<std::string> text_list(const YAML::Node& node);

// The entries of a mapping with text keys, in document order; a key given
// twice is an error.
std::vector<std::pair<std::string, YAML::Node>> unique_entries(const YAML::Node& node);

// A mapping from text keys to values read by `read_value`.
template <class Value, class ReadValue>
std::map<std::string, Value> text_map(const YAML::Node& node, ReadValue read_value) {
  std::map<std::string, Value> out;
  for (auto& [key, value] : unique_entries(node)) out.emplace(std::move(key), read_value(value));
  return out;
}

}  // namespace zelvo::yaml_read
