#include "common/platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <utility>

#include "common/platform/detail/output_target.hpp"
#include "common/platform/detail/stale_temp_files.hpp"
#include "common/platform/termination_cleanup.hpp"

namespace zelvo::platform {
namespace {

constexpr std::size_t kFlushBytes = 64 * 1024;
// The temporary file's name: this prefix and 12 random letters, whatever the
// target's name, so that a target of the longest name the file system takes
// can still be written.
constexpr std::string_view kTempPrefix = ".zelvo-tmp-";

std::filesystem::path checked_target(std::filesystem::path target) {
  if (target.empty()) throw std::invalid_argument("no file to write: the path is empty");
  return target;
}

// The replacement of a file keeps its group where this user may set it;
// where not, the group loses its access rather than handing it to another
// group.
mode_t keep_group(int fd, const struct stat& existing, mode_t mode) {
  struct stat created {};
  if (::fstat(fd, &created) != 0 || created.st_gid == existing.st_gid) return mode;
  if (::fchown(fd, static_cast<uid_t>(-1), existing.st_gid) == 0) return mode;
  return mode & ~static_cast<mode_t>(S_IRWXG);
}

}  // namespace

AtomicFile::AtomicFile(std::filesystem::path target, std::optional<mode_t> exact_mode)
    : target_(checked_target(std::move(target))) {
  detail::OutputTarget destination = detail::open_output_target(target_);
  if (destination.direct.valid()) {
    fd_ = std::move(destination.direct);
    named_descriptor_ = destination.named_descriptor;
    return;
  }
  folder_ = std::move(destination.folder);
  name_ = std::move(destination.name);
  start_temp_file(exact_mode, destination.existing ? &*destination.existing : nullptr);
}

void AtomicFile::start_temp_file(std::optional<mode_t> exact_mode, const struct stat* existing) {
  // What a killed writer left in this folder goes first.
  detail::remove_stale_temp_files(folder_.get(), kTempPrefix);
  try {
    fd_ = create_temp_file_at(folder_.get(), std::string(kTempPrefix), temp_name_,
                              exact_mode.value_or(0666));
    removed_on_signal_.arm(folder_.get(), temp_name_);
    // Held until the file has its final name or is gone: a copy of the
    // descriptor keeps the lock when the file itself is closed before the
    // rename.
    detail::mark_temp_file_in_use(fd_.get());
    in_use_ = UniqueFd(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
    std::optional<mode_t> mode = exact_mode;
    if (!mode && existing) mode = keep_group(fd_.get(), *existing, existing->st_mode & 0777);
    if (mode && ::fchmod(fd_.get(), *mode) != 0) throw_errno(error_text());
  } catch (const std::system_error& error) {
    if (!temp_name_.empty()) ::unlinkat(folder_.get(), temp_name_.c_str(), 0);
    removed_on_signal_.disarm();
    throw std::system_error(error.code(), error_text());
  }
}

AtomicFile::~AtomicFile() {
  if (!committed_ && !writes_in_place()) ::unlinkat(folder_.get(), temp_name_.c_str(), 0);
  removed_on_signal_.disarm();
  in_use_ = UniqueFd();
}

std::string AtomicFile::error_text() const { return "cannot write " + target_.string(); }

void AtomicFile::flush_buffer() {
  std::string pending;
  pending.swap(buffer_);
  if (named_descriptor_ && !pending.empty()) {
    // What the program already printed to the same descriptor goes first:
    // console lines are flushed as they are written, so only what a library
    // may have left in C stdio's buffers is flushed here.
    std::fflush(nullptr);
  }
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
  // A run a signal asked to end puts nothing in place, as one ended at once.
  if (ending_signal() != 0) throw std::runtime_error(error_text() + ": the run was asked to end");
  if (::renameat(folder_.get(), temp_name_.c_str(), folder_.get(), name_.c_str()) != 0) {
    throw_errno(error_text());
  }
  committed_ = true;
  removed_on_signal_.disarm();
  in_use_ = UniqueFd();
  if (each_file) {
    // The rename reaches the disk with the folder; a failure is ignored, as
    // not every file system supports it.
    const UniqueFd folder(::openat(folder_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid()) ::fsync(folder.get());
  }
}

void replace_file_atomically(const std::filesystem::path& target, std::string_view content,
                             std::optional<mode_t> exact_mode) {
  AtomicFile file(target, exact_mode);
  file.write(content);
  file.commit();
}

void create_output_folders(const std::filesystem::path& folder) {
  detail::make_output_folders(folder);
}

}  // namespace zelvo::platform
