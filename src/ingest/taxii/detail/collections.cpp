#include "ingest/taxii/detail/collections.hpp"

#include <fmt/format.h>

#include <stdexcept>

namespace zelvo::ingest::taxii {
namespace {

std::runtime_error unreadable(std::string_view what) {
  return std::runtime_error(fmt::format("unreadable collection list: {}", what));
}

Collection read_collection(const nlohmann::json& element, std::size_t index) {
  if (!element.is_object()) throw unreadable(fmt::format("collection {} is not an object", index));
  const auto id = element.find("id");
  if (id == element.end() || !id->is_string()) {
    throw unreadable(fmt::format("collection {} has no string \"id\"", index));
  }
  Collection collection{.id = id->get<std::string>(), .title = std::nullopt};
  const auto title = element.find("title");
  if (title != element.end() && !title->is_null()) {
    if (!title->is_string()) {
      throw unreadable(fmt::format("\"title\" of collection {} is not a string", index));
    }
    collection.title = title->get<std::string>();
  }
  return collection;
}

}  // namespace

CollectionList read_collection_list(const nlohmann::json& answer) {
  const auto collections = answer.find("collections");  // end() when not an object
  if (collections == answer.end()) throw unreadable("no \"collections\" member");
  if (!collections->is_array()) throw unreadable("\"collections\" is not an array");
  CollectionList list;
  for (std::size_t index = 0; index < collections->size(); ++index) {
    list.collections.push_back(read_collection((*collections)[index], index));
  }
  return list;
}

const Collection& choose_collection(const CollectionList& list, std::string_view title) {
  if (list.collections.empty()) throw std::runtime_error("no collection found");
  for (const Collection& collection : list.collections) {
    if (collection.title && *collection.title == title) return collection;
  }
  return list.collections.front();
}

}  // namespace zelvo::ingest::taxii
