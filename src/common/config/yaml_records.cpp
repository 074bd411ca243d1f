/*
 * Turns YAML text into checked values. parse_document accepts at most one document, and Record
 * collects a mapping's known fields while refusing a known key given twice. The free readers check
 * each node's type before using it. Every shape failure goes through fail_type or fail_at, which
 * throw ShapeError with a 1-based line and column when the node has a mark.
 */
#include "common/config/yaml_records.hpp"

#include <fmt/format.h>
#include <yaml-cpp/depthguard.h>

#include <set>

namespace zelvo::yaml_read {
namespace {

std::string position(const YAML::Mark& mark) {
  if (mark.is_null()) return {};
  return fmt::format(" at line {} column {}", mark.line + 1, mark.column + 1);
}

std::string_view kind_of(const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Null:
      return "null";
    case YAML::NodeType::Scalar:
      return "string";
    case YAML::NodeType::Sequence:
      return "sequence";
    case YAML::NodeType::Map:
      return "map";
    case YAML::NodeType::Undefined:
      break;
  }
  return "nothing";
}

[[noreturn]] void fail_at(const YAML::Node& node, std::string_view message) {
  throw ShapeError(fmt::format("{}{}", message, position(node.Mark())));
}

// A mapping key must be text.
std::string key_text(const YAML::Node& key, std::string_view expected) {
  // Keys are checked before Record asks whether they are known, so a sequence or map used as a key
  // fails even where the key would be ignored.
  if (!key.IsScalar()) fail_type(key, expected);
  return key.Scalar();
}

}  // namespace

YAML::Node parse_document(std::string_view text) {
  std::vector<YAML::Node> documents;
  try {
    documents = YAML::LoadAll(std::string(text));
  } catch (const YAML::DeepRecursion& error) {
    // yaml-cpp's own text for this is only "bad file".
    throw ShapeError(fmt::format("the document is nested too deeply for the YAML reader{}",
                                 position(error.mark)));
  }
  // An empty text yields no documents and reads as a null node rather than an error.
  if (documents.empty()) return YAML::Node(YAML::NodeType::Null);
  if (documents.size() > 1) {
    throw ShapeError("deserializing from YAML containing more than one document is not supported");
  }
  return documents.front();
}

void fail_type(const YAML::Node& node, std::string_view expected) {
  fail_at(node, fmt::format("invalid type: {}, expected {}", kind_of(node), expected));
}

Record::Record(const YAML::Node& node, std::string_view shape,
               std::initializer_list<std::string_view> known_keys)
    : node_(node) {
  if (!node.IsMap()) fail_type(node, shape);
  for (const auto& entry : node) {
    std::string key = key_text(entry.first, "field identifier");
    bool known = false;
    // Unknown keys are dropped before the duplicate check, so an unknown key given twice is no
    // error.
    for (std::string_view k : known_keys) known = known || k == key;
    if (!known) continue;
    if (fields_.count(key) != 0) fail_at(entry.first, fmt::format("duplicate field `{}`", key));
    fields_.emplace(std::move(key), entry.second);
  }
}

const YAML::Node& Record::required(std::string_view key) const {
  const auto found = fields_.find(key);
  // A missing field has no position of its own, so the error points at the record's mark.
  if (found == fields_.end()) fail_at(node_, fmt::format("missing field `{}`", key));
  return found->second;
}

std::optional<YAML::Node> Record::optional(std::string_view key) const {
  const auto found = fields_.find(key);
  if (found == fields_.end()) return std::nullopt;
  return found->second;
}

std::string text(const YAML::Node& node) {
  if (!node.IsScalar()) fail_type(node, "a string");
  return node.Scalar();
}

std::optional<std::string> optional_text(const std::optional<YAML::Node>& node) {
  // Absent and explicit null both give none; any other non-scalar still throws through text().
  if (!node || node->IsNull()) return std::nullopt;
  return text(*node);
}

std::vector<std::string> text_list(const YAML::Node& node) {
  if (!node.IsSequence()) fail_type(node, "a sequence");
  std::vector<std::string> out;
  out.reserve(node.size());
  // The first element that is not a scalar stops the whole list with that element's position.
  for (const auto& element : node) out.push_back(text(element));
  return out;
}

std::vector<std::pair<std::string, YAML::Node>> unique_entries(const YAML::Node& node) {
  if (!node.IsMap()) fail_type(node, "a map");
  std::vector<std::pair<std::string, YAML::Node>> out;
  std::set<std::string, std::less<>> seen;
  for (const auto& entry : node) {
    std::string key = key_text(entry.first, "a string");
    // The error points at the second occurrence of the key.
    if (!seen.insert(key).second) {
      fail_at(entry.first, fmt::format("duplicate entry with key `{}`", key));
    }
    out.emplace_back(std::move(key), entry.second);
  }
  return out;
}

}  // namespace zelvo::yaml_read
