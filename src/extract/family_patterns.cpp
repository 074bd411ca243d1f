/*
 * For each name in order, builds a case-insensitive whole-word pattern, with the name escaped so
 * its characters match literally.
 */
#include "extract/family_patterns.hpp"

namespace zelvo::extract {

std::vector<FamilyPattern> compile_family_patterns(std::span<const std::string_view> names) {
  std::vector<FamilyPattern> patterns;
  patterns.reserve(names.size());
  for (const std::string_view name : names) {
    patterns.push_back({std::string(name), Regex("(?i)\\b" + Regex::escape(name) + "\\b")});
  }
  return patterns;
}

}  // namespace zelvo::extract
