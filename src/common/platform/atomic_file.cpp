#include "common/platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <utility>

namespace zelvo::platform {
namespace {

constexpr std::size_t kFlushBytes = 64 * 1024;

std::filesystem::path checked_target(std::filesystem::path target) {
  if (target.empty()) throw std::invalid_argument("no file to write: the path is empty");
  return target;
}

// The file a symbolic link names, so that the link is kept; any other path
// (a dangling link included) as it is.
std::filesystem::path resolved_target(std::filesystem::path target) {
  std::error_code error;
  if (!std::filesystem::is_symlink(target, error)) return target;
  auto resolved = std::filesystem::canonical(target, error);
  return error ? target : resolved;
}

}  // namespace

AtomicFile::AtomicFile(std::filesystem::path target, std::optional<mode_t> exact_mode)
    : target_(resolved_target(checked_target(std::move(target)))) {
  struct stat existing {};
  if (::stat(target_.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) &&
      !S_ISDIR(existing.st_mode)) {
    // A device or a FIFO: renaming over it would replace the node itself.
    fd_ = UniqueFd(::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (!fd_.valid()) throw_errno(error_text());
    return;
  }
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on a literal
  // added to a temporary string.
  std::string prefix = ".";
  prefix += target_.filename().string();
  prefix += ".tmp-";
  try {
    fd_ = create_temp_file(folder_of(target_), prefix, temp_, exact_mode.value_or(0666));
    if (exact_mode && ::fchmod(fd_.get(), *exact_mode) != 0) throw_errno(error_text());
  } catch (const std::system_error& error) {
    if (!temp_.empty()) ::unlink(temp_.c_str());
    throw std::system_error(error.code(), error_text());
  }
}

AtomicFile::~AtomicFile() {
  if (!committed_ && !writes_in_place()) ::unlink(temp_.c_str());
}

std::string AtomicFile::error_text() const { return "cannot write " + target_.string(); }

void AtomicFile::flush_buffer() {
  std::string pending;
  pending.swap(buffer_);
  write_all(fd_.get(), pending.data(), pending.size(), error_text());
}

void AtomicFile::write(std::string_view bytes) {
  buffer_.append(bytes);
  if (buffer_.size() >= kFlushBytes) flush_buffer();
}

void AtomicFile::commit(Flush flush) {
  flush_buffer();
  if (writes_in_place()) {
    fd_.close_checked(error_text());
    committed_ = true;
    return;
  }
  const bool each_file = flush == Flush::each_file;
  if (each_file && ::fsync(fd_.get()) != 0) throw_errno(error_text());
  fd_.close_checked(error_text());
  if (std::rename(temp_.c_str(), target_.c_str()) != 0) throw_errno(error_text());
  committed_ = true;
  if (each_file) sync_folder(folder_of(target_));
}

void replace_file_atomically(const std::filesystem::path& target, std::string_view content,
                             mode_t mode) {
  AtomicFile file(target, mode);
  file.write(content);
  file.commit();
}

}  // namespace zelvo::platform
