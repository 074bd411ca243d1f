#include "common/json/json_dump.hpp"

namespace zelvo {
namespace {

template <typename Value>
std::string dump_replacing(const Value& value, int indent) {
  return value.dump(indent, ' ', false, Value::error_handler_t::replace);
}

}  // namespace

std::string dump_json(const nlohmann::json& value, int indent) {
  return dump_replacing(value, indent);
}

std::string dump_json(const nlohmann::ordered_json& value, int indent) {
  return dump_replacing(value, indent);
}

}  // namespace zelvo
