#pragma once
// The ATT&CK phrase map (attack_map.yaml): a sequence of rules, each naming a
// technique and the phrases that point to it.

#include <string>
#include <vector>

namespace zelvo::extract {

struct TechRule {
  std::string technique_id;
  std::string technique_name;
  std::vector<std::string> phrases;

  bool operator==(const TechRule&) const = default;
};

// Reads the file at `path` whole as UTF-8 and parses it; the rules and their
// phrases keep the file's order. A read failure is wrapped in
// "failed to read attack map yaml at '<path>'", a parse failure in
// "failed to parse attack_map.yaml". Reads the file on every call.
std::vector<TechRule> load_attack_rules(const std::string& path);

}  // namespace zelvo::extract
