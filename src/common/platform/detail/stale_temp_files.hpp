#pragma once
// The temporary files that an AtomicFile of a killed program left behind.
// Each AtomicFile holds a lock on its temporary file until the file has its
// final name or is removed; the system lets the lock go when the program
// ends, killed outright included. So a temporary file that nobody holds,
// that was last written before this program started, is one that nobody
// will ever finish.

#include <string_view>

namespace zelvo::platform::detail {

// Takes the lock that marks `fd` (a temporary file just made) as being
// written; it lasts while any descriptor of that open file does.
void mark_temp_file_in_use(int fd);

// Removes from the folder open as `folder` each entry that is a temporary
// file left behind: a name of exactly `prefix` and 12 letters or digits, a
// regular file (never a link, which is not followed), this user's, last
// modified before this program started, and locked by nobody. Nothing else
// is touched; failures are ignored (the file stays).
void remove_stale_temp_files(int folder, std::string_view prefix);

}  // namespace zelvo::platform::detail
