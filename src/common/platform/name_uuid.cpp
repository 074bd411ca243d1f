#include "common/platform/name_uuid.hpp"

#include <uuid.h>

#include <stdexcept>
#include <string>

namespace zelvo::platform {
namespace {

// The namespace's bytes, read once per thread for the text last given:
// callers make every id of a kind in one namespace, and reading the text
// again for each id cost as much as its hash.
const unsigned char* namespace_bytes(std::string_view namespace_uuid) {
  thread_local std::string last_text;
  thread_local uuid_t last_bytes{};
  if (namespace_uuid != last_text || last_text.empty()) {
    const std::string text(namespace_uuid);
    uuid_t bytes;
    if (uuid_parse(text.c_str(), bytes) != 0) throw std::invalid_argument("not a UUID: " + text);
    uuid_copy(last_bytes, bytes);
    last_text = text;
  }
  return last_bytes;
}

}  // namespace

std::string name_based_uuid(std::string_view namespace_uuid, std::string_view name) {
  uuid_t id;
  uuid_generate_sha1(id, namespace_bytes(namespace_uuid), name.data(), name.size());
  char text[37];
  uuid_unparse_lower(id, text);
  return std::string(text, 36);
}

}  // namespace zelvo::platform
