#pragma once
// Reading a bundle file's text into its three members, strictly (see
// stix_import.hpp).

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::ingest::detail {

struct StixBundle {
  std::string type;
  std::optional<std::string> id;
  nlohmann::json objects = nlohmann::json::array();  // always an array
};

// Throws std::runtime_error (or the JSON reader's error) naming what is wrong.
StixBundle parse_stix_bundle(std::string_view text);

}  // namespace zelvo::ingest::detail
