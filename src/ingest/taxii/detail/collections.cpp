/*
 * Parses the answer of a TAXII collections request into Collection values and picks one by id or
 * title. read_collection_list checks the outer shape and passes each element with its zero-based
 * index to read_collection, which checks that element and puts the index into its error messages.
 * choose_collection matches against the parsed list, takes the first collection for the default
 * name, or throws with the list of offered collections.
 */
#include "ingest/taxii/detail/collections.hpp"

#include <fmt/format.h>

#include <stdexcept>

#include "ingest/taxii/taxii_settings.hpp"

namespace zelvo::ingest::taxii {
namespace {

// Every parse error shares the "unreadable collection list: " prefix.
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
  // A null title is treated like an absent one.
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
  // The server's order is kept, and choose_collection relies on it to pick the first match.
  for (std::size_t index = 0; index < collections->size(); ++index) {
    list.collections.push_back(read_collection((*collections)[index], index));
  }
  return list;
}

const Collection& choose_collection(const CollectionList& list, std::string_view wanted) {
  // An empty list throws before any matching, so even the default name cannot succeed on it.
  if (list.collections.empty()) throw std::runtime_error("no collection found");
  for (const Collection& collection : list.collections) {
    // The first collection in server order that matches by either id or title wins, so an earlier
    // title match beats a later id match.
    if (collection.id == wanted || (collection.title && *collection.title == wanted)) {
      return collection;
    }
  }
  // Falling back to the first collection applies only to the default name and only when nothing
  // matched it.
  if (wanted == TAXII_DEFAULT_COLLECTION) return list.collections.front();
  std::string offered;
  for (const Collection& collection : list.collections) {
    // Each offered collection adds a line such as "\n  abc (\"Indicators\")", or "\n  abc (no
    // title)" when it has no title.
    offered += fmt::format(
        "\n  {} ({})", collection.id,
        collection.title ? fmt::format("\"{}\"", *collection.title) : std::string("no title"));
  }
  throw std::runtime_error(fmt::format(
      "no collection has the id or title \"{}\"; the server offers:{}", wanted, offered));
}

}  // namespace zelvo::ingest::taxii
