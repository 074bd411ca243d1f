#include "common/secrets/secret_cfg.hpp"

#include <limits>
#include <stdexcept>

#include "common/json/json_dump.hpp"
#include "common/json/json_reader.hpp"
#include "common/text/utf8.hpp"

namespace zelvo {
namespace {

using Json = nlohmann::json;

bool starts_with_bom(std::string_view content) { return content.starts_with("\xEF\xBB\xBF"); }

// A key field holds a string or null, or is missing.
bool read_key_field(const Json& record, const char* name, std::optional<std::string>& field) {
  const auto found = record.find(name);
  if (found == record.end() || found->is_null()) return true;
  if (!found->is_string()) return false;
  field = found->get<std::string>();
  return true;
}

std::optional<SecretCfg> record_of(const Json& record) {
  if (!record.is_object()) return std::nullopt;
  const auto ver = record.find("ver");
  if (ver == record.end() || !ver->is_number_unsigned() ||
      ver->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;
  }
  SecretCfg cfg;
  cfg.ver = static_cast<std::uint32_t>(ver->get<std::uint64_t>());
  if (!read_key_field(record, "vt_api_key", cfg.vt_api_key) ||
      !read_key_field(record, "urlhaus_api_key", cfg.urlhaus_api_key)) {
    return std::nullopt;
  }
  return cfg;
}

void require_utf8(const std::optional<std::string>& key) {
  if (key && !text::is_valid_utf8(*key)) {
    throw std::invalid_argument("an API key to store is not valid UTF-8");
  }
}

}  // namespace

std::optional<SecretCfg> parse_secret_cfg(std::string_view content) {
  // The JSON reader would skip a byte-order mark silently; the form has none.
  if (starts_with_bom(content)) return std::nullopt;
  try {
    return record_of(read_outside_json(content, {.repeated = RepeatedTopKeys::refuse}).document);
  } catch (const std::exception&) {
    return std::nullopt;  // not JSON, too deep, or a key given twice
  }
}

std::string serialise_secret_cfg(const SecretCfg& cfg) {
  // A key is written as it is or not at all: never with a byte replaced.
  require_utf8(cfg.vt_api_key);
  require_utf8(cfg.urlhaus_api_key);
  nlohmann::ordered_json record;
  record["vt_api_key"] = cfg.vt_api_key ? nlohmann::ordered_json(*cfg.vt_api_key) : nullptr;
  record["urlhaus_api_key"] =
      cfg.urlhaus_api_key ? nlohmann::ordered_json(*cfg.urlhaus_api_key) : nullptr;
  record["ver"] = cfg.ver;
  return dump_json(record, 2);
}

}  // namespace zelvo
