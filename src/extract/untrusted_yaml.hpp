#pragma once
// Reading YAML that comes from outside (article text) at a small, bounded
// cost: the parser's events are checked as they come and no node tree is
// built, so aliases cannot multiply work and deep nesting cannot exhaust the
// stack.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvo::extract {

struct UntrustedYamlLimits {
  std::size_t max_bytes = 64 * 1024;
  int max_depth = 64;
  std::size_t max_nodes = 20000;
};

// A scalar as written: its tag ("?" for a plain scalar without one, "!" for
// a quoted or block scalar without one) and its text.
struct YamlScalar {
  std::string tag{};
  std::string value{};
};

// The top level of a YAML document.
struct YamlTopLevel {
  bool is_mapping = false;
  // The entries of a top-level mapping whose key is a scalar, in document
  // order: the key and, when the value is a scalar, the value.
  std::vector<std::pair<std::string, std::optional<YamlScalar>>> entries{};
  // The keys of those entries whose value is a mapping.
  std::vector<std::string> mapping_keys{};

  bool has_key(std::string_view key) const;
  // The scalar value of `key`; nothing when the key is absent or its value is
  // not a scalar (a null, a sequence or a mapping).
  std::optional<YamlScalar> scalar_value(std::string_view key) const;
  // Whether the value of `key` is a mapping.
  bool maps(std::string_view key) const;
};

// The top level of the single document of `text`, or nothing when the text
// does not parse, holds no document or more than one, repeats a key within
// one mapping, uses an anchor or an alias, or exceeds the limits. The parser
// stops at the first fault; `bytes_read`, when given, receives how far it
// got (the whole size on success), which measures the work done.
std::optional<YamlTopLevel> inspect_untrusted_yaml(std::string_view text,
                                                   std::size_t* bytes_read = nullptr,
                                                   const UntrustedYamlLimits& limits = {});

}  // namespace zelvo::extract
