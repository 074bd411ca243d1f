#pragma once
// Whole-file replacement that a concurrent reader never sees half done.

#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace zelvo::platform {

// Replaces `target` with `content`: the bytes go to a fresh temporary file in
// the same folder (mode `mode`), are flushed to disk, and the temporary file is
// then renamed over `target`. A reader sees the old content or the whole new
// one. On failure the target is unchanged and the temporary file removed.
// The folder must exist.
void replace_file_atomically(const std::filesystem::path& target, std::string_view content,
                             mode_t mode = 0600);

}  // namespace zelvo::platform
