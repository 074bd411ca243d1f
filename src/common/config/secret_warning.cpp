/*
 * Builds the warning by appending the area, " warning: ", what happened, and the variable name
 * inside a fixed closing clause.
 */
#include "common/config/secret_warning.hpp"

namespace zelvo::config {

std::string secret_warning(std::string_view area, std::string_view what_happened,
                           std::string_view variable) {
  std::string warning(area);
  warning += " warning: ";
  warning += what_happened;
  warning += "; the environment variable ";
  warning += variable;
  warning += " is the safer place for it";
  return warning;
}

}  // namespace zelvo::config
