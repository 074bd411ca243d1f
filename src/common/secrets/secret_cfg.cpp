#include "common/secrets/secret_cfg.hpp"

#include <limits>
#include <nlohmann/json.hpp>
#include <set>

namespace zelvo {
namespace {

using Json = nlohmann::json;

// Builds a SecretCfg from SAX events, refusing what the default parser lets
// through: a key given twice and values of the wrong type. Values of unknown
// keys are skipped whatever they hold.
class SecretCfgReader : public nlohmann::json_sax<Json> {
 public:
  std::optional<SecretCfg> result() const {
    if (!has_ver_) return std::nullopt;
    return cfg_;
  }

  bool null() override { return on_scalar(Kind::kNull); }
  bool boolean(bool) override { return on_scalar(Kind::kOther); }
  bool number_integer(number_integer_t) override { return on_scalar(Kind::kOther); }
  bool number_unsigned(number_unsigned_t value) override {
    if (depth_ == 1 && key_ == "ver") {
      if (value > std::numeric_limits<std::uint32_t>::max()) return false;
      cfg_.ver = static_cast<std::uint32_t>(value);
      has_ver_ = true;
      return true;
    }
    return on_scalar(Kind::kOther);
  }
  bool number_float(number_float_t, const string_t&) override { return on_scalar(Kind::kOther); }
  bool string(string_t& value) override {
    if (depth_ == 1 && key_field()) {
      *key_field() = std::move(value);
      return true;
    }
    return on_scalar(Kind::kOther);
  }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override { return open(/*is_object=*/true); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(/*is_object=*/false); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    if (depth_ != 1) return true;
    if (!seen_.insert(name).second) return false;
    key_ = std::move(name);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum class Kind { kNull, kOther };

  std::optional<std::string>* key_field() {
    if (key_ == "vt_api_key") return &cfg_.vt_api_key;
    if (key_ == "urlhaus_api_key") return &cfg_.urlhaus_api_key;
    return nullptr;
  }

  // A null, boolean, number or string: fine inside an unknown key's value;
  // at the top level only null fits a key field.
  bool on_scalar(Kind kind) {
    if (depth_ == 0) return false;
    if (depth_ > 1) return true;
    if (key_ == "ver") return false;
    if (key_field()) return kind == Kind::kNull;
    return true;
  }

  bool open(bool is_object) {
    if (depth_ == 0 && !is_object) return false;
    if (depth_ == 1 && (key_ == "ver" || key_field())) return false;
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    return true;
  }

  SecretCfg cfg_;
  bool has_ver_ = false;
  int depth_ = 0;
  std::string key_;
  std::set<std::string> seen_;
};

bool starts_with_bom(std::string_view content) { return content.starts_with("\xEF\xBB\xBF"); }

}  // namespace

std::optional<SecretCfg> parse_secret_cfg(std::string_view content) {
  // The JSON reader would skip a byte-order mark silently; the form has none.
  if (starts_with_bom(content)) return std::nullopt;
  SecretCfgReader reader;
  if (!Json::sax_parse(content, &reader, Json::input_format_t::json, /*strict=*/true)) {
    return std::nullopt;
  }
  return reader.result();
}

std::string serialise_secret_cfg(const SecretCfg& cfg) {
  nlohmann::ordered_json record;
  record["vt_api_key"] = cfg.vt_api_key ? nlohmann::ordered_json(*cfg.vt_api_key) : nullptr;
  record["urlhaus_api_key"] =
      cfg.urlhaus_api_key ? nlohmann::ordered_json(*cfg.urlhaus_api_key) : nullptr;
  record["ver"] = cfg.ver;
  return record.dump(2);
}

}  // namespace zelvo
