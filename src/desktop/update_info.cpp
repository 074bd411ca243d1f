/*
 * Compares versions as dot-separated numbers. version_parts splits the text on every dot and reads
 * each piece with read_part. is_newer_version pads both lists with zeros to the same length and
 * compares them piece by piece against kConsoleVersion.
 */
#include "desktop/update_info.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

namespace zelvo::desktop {
namespace {

std::uint32_t read_part(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  // After one '+' is dropped, a further sign makes the piece 0, as in "++1" or "-1"; so does an
  // empty piece.
  if (piece.empty() || piece.front() == '+' || piece.front() == '-') return 0;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  // Overflow beyond 32 bits or trailing text, as in "1rc", also gives 0.
  if (error != std::errc() || end != piece.data() + piece.size()) return 0;
  return value;
}

}  // namespace

std::vector<std::uint32_t> version_parts(std::string_view version) {
  std::vector<std::uint32_t> parts;
  while (true) {
    const auto dot = version.find('.');
    parts.push_back(read_part(version.substr(0, dot)));
    // The last piece has no dot after it; "1.2." ends with an empty piece and gives [1, 2, 0].
    if (dot == std::string_view::npos) break;
    version.remove_prefix(dot + 1);
  }
  return parts;
}

bool is_newer_version(std::string_view offered) {
  auto theirs = version_parts(offered);
  auto ours = version_parts(kConsoleVersion);
  const std::size_t length = std::max(theirs.size(), ours.size());
  theirs.resize(length, 0);
  ours.resize(length, 0);
  for (std::size_t i = 0; i < length; ++i) {
    if (theirs[i] != ours[i]) return theirs[i] > ours[i];
  }
  return false;
}

}  // namespace zelvo::desktop
