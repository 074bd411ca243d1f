#pragma once
// The SQL function the keyword search matches with:
//   zelvo_icontains(text, part)
// is 1 when `part` occurs in `text` with ASCII letters compared without case
// (as SQLite's LIKE '%part%' compares them, up to the first NUL byte, but
// without LIKE's wildcards and several times faster on long texts), 0
// otherwise or when either is NULL. Texts that are not valid UTF-8 are left
// to SQLite's own LIKE matcher, which reads them in its own way.

#include "common/db/database.hpp"

namespace zelvo::desktop::detail {

inline constexpr const char* kIcontainsFunction = "zelvo_icontains";

// Registers the function on `connection`; throws db::Error when SQLite refuses.
void register_icontains(db::Connection& connection);

}  // namespace zelvo::desktop::detail
