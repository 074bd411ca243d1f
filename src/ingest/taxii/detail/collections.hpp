#pragma once
// The collection list of a TAXII API root and the choice of one collection.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::ingest::taxii {

struct Collection {
  std::string id;
  std::optional<std::string> title;  // absent or null: none
};

struct CollectionList {
  std::vector<Collection> collections;  // in the server's order
};

// Reads the answer of the collections request. Members other than
// "collections", "id" and "title" are ignored. Throws std::runtime_error naming
// what does not fit: no "collections" array, an element that is not an object
// or has no string "id", a "title" that is neither a string nor null.
CollectionList read_collection_list(const nlohmann::json& answer);

// The first collection whose id or title equals `wanted` byte for byte. When
// none does, the command's default title (the option left out) takes the
// first collection, and any other text throws an error that lists the
// collections offered, id and title. Throws "no collection found" for an
// empty list.
const Collection& choose_collection(const CollectionList& list, std::string_view wanted);

}  // namespace zelvo::ingest::taxii
