#include "common/platform/atomic_file.hpp"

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

}  // namespace

AtomicFile::AtomicFile(std::filesystem::path target, std::optional<mode_t> exact_mode)
    : target_(checked_target(std::move(target))) {
  const std::string prefix = "." + target_.filename().string() + ".tmp-";
  try {
    fd_ = create_temp_file(folder_of(target_), prefix, temp_, exact_mode.value_or(0666));
    if (exact_mode && ::fchmod(fd_.get(), *exact_mode) != 0) throw_errno(error_text());
  } catch (const std::system_error& error) {
    if (!temp_.empty()) ::unlink(temp_.c_str());
    throw std::system_error(error.code(), error_text());
  }
}

AtomicFile::~AtomicFile() {
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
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

void AtomicFile::commit() {
  flush_buffer();
  if (::fsync(fd_.get()) != 0) throw_errno(error_text());
  fd_.close_checked(error_text());
  if (std::rename(temp_.c_str(), target_.c_str()) != 0) throw_errno(error_text());
  committed_ = true;
  sync_folder(folder_of(target_));
}

void replace_file_atomically(const std::filesystem::path& target, std::string_view content,
                             mode_t mode) {
  AtomicFile file(target, mode);
  file.write(content);
  file.commit();
}

}  // namespace zelvo::platform
