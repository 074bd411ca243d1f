#include "common/platform/name_uuid.hpp"

#include <uuid.h>

#include <stdexcept>

namespace zelvo::platform {

std::string name_based_uuid(std::string_view namespace_uuid, std::string_view name) {
  uuid_t space;
  const std::string space_text(namespace_uuid);
  if (uuid_parse(space_text.c_str(), space) != 0) {
    throw std::invalid_argument("not a UUID: " + space_text);
  }
  uuid_t id;
  uuid_generate_sha1(id, space, name.data(), name.size());
  char text[37];
  uuid_unparse_lower(id, text);
  return std::string(text, 36);
}

}  // namespace zelvo::platform
