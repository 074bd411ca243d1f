#pragma once
// The request URLs of a pull, joined from the command's texts as they stand
// (no slash added or removed), so a server "https://h/taxii/" and an API root
// "/api/" give "https://h/taxii//api/collections".

#include <string>
#include <string_view>

namespace zelvo::ingest::taxii {

// server + api_root + "collections".
std::string collections_url(std::string_view server, std::string_view api_root);

// server + api_root + "collections/" + the id as one percent-encoded path
// segment + "/objects". An id of "." or ".." has its dots encoded too, so it
// cannot step out of the collections path.
std::string objects_url(std::string_view server, std::string_view api_root,
                        std::string_view collection_id);

}  // namespace zelvo::ingest::taxii
