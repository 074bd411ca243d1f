/*
 * Loads the ATT&CK phrase map: the file is read whole as UTF-8 under a size limit, parsed as a
 * YAML sequence, and each element turned into a TechRule. Read and parse are wrapped by separate
 * with_context calls, so the message tells which step failed.
 */
#include "extract/attack_rules.hpp"

#include <fmt/format.h>

#include "common/config/yaml_records.hpp"
#include "common/core/errors.hpp"
#include "common/text/file_input.hpp"

namespace zelvo::extract {
namespace {

TechRule read_rule(const YAML::Node& node) {
  // All three members are required; a missing one fails the whole load.
  const yaml_read::Record record(node, "struct TechRule",
                                 {"technique_id", "technique_name", "phrases"});
  return TechRule{yaml_read::text(record.required("technique_id")),
                  yaml_read::text(record.required("technique_name")),
                  yaml_read::text_list(record.required("phrases"))};
}

std::vector<TechRule> parse_rules(const std::string& text) {
  const YAML::Node root = yaml_read::parse_document(text);
  // A root that is a mapping or a scalar fails before any rule is read.
  if (!root.IsSequence()) yaml_read::fail_type(root, "a sequence");
  std::vector<TechRule> rules;
  rules.reserve(root.size());
  for (const auto& element : root) rules.push_back(read_rule(element));
  return rules;
}

}  // namespace

std::vector<TechRule> load_attack_rules(const std::string& path) {
  const std::string text = with_context(fmt::format("failed to read attack map yaml at '{}'", path),
                                        [&] { return read_utf8_file(path, kConfigFileLimit); });
  return with_context("failed to parse attack_map.yaml", [&] { return parse_rules(text); });
}

}  // namespace zelvo::extract
