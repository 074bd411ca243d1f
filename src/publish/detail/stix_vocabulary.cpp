/*
 * Checks a CVE identifier and puts its prefix in capitals. It needs a "cve-" prefix in any case, a
 * four-digit year, a dash and a number of at least four digits. A leading zero is allowed only
 * when the number has exactly four digits.
 */
#include "publish/detail/stix_vocabulary.hpp"

#include "common/text/ascii.hpp"

namespace zelvo::publish::detail {

std::optional<std::string> cve_reference_id(std::string_view value) {
  if (!ascii::istarts_with(value, "cve-")) return std::nullopt;
  const std::string id = "CVE-" + std::string(value.substr(4));
  // Each index is bounds-checked, so a run that reaches past the end fails instead of reading out
  // of range.
  const auto digits = [&](std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i) {
      if (i >= id.size() || !ascii::is_digit(id[i])) return false;
    }
    return true;
  };
  // 13 is the shortest form: "CVE-" (4) + year (4) + "-" (1) + number (4).
  if (id.size() < 13 || !digits(4, 4) || id[8] != '-') return std::nullopt;
  const std::size_t number_length = id.size() - 9;
  // "CVE-2024-0001" passes, but "CVE-2024-01234" fails, because a five-digit number may not start
  // with 0.
  if (!digits(9, number_length) || (id[9] == '0' && number_length != 4)) return std::nullopt;
  return id;
}

}  // namespace zelvo::publish::detail
