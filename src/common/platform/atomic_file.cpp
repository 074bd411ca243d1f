#include "common/platform/atomic_file.hpp"

#include <fmt/format.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/platform/posix_file.hpp"

namespace zelvo::platform {
namespace {

void write_temp_file(UniqueFd& fd, std::string_view content, mode_t mode, const std::string& name) {
  write_all(fd.get(), content.data(), content.size(), "cannot write " + name);
  if (::fchmod(fd.get(), mode) != 0) throw_errno("cannot set the mode of " + name);
  if (::fsync(fd.get()) != 0) throw_errno("cannot flush " + name);
  fd.close_checked("cannot close " + name);
}

}  // namespace

void replace_file_atomically(const std::filesystem::path& target, std::string_view content,
                             mode_t mode) {
  const auto folder = folder_of(target);
  std::filesystem::path temp;
  const std::string prefix = fmt::format(".{}.tmp-", target.filename().string());
  auto fd = create_temp_file(folder, prefix, temp);
  try {
    write_temp_file(fd, content, mode, temp.string());
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
      throw_errno("cannot replace " + target.string());
    }
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  sync_folder(folder);
}

}  // namespace zelvo::platform
