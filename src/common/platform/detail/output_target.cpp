#include "common/platform/detail/output_target.hpp"

#include "common/platform/given_descriptors.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <deque>
#include <string_view>
#include <system_error>
#include <utility>

namespace zelvo::platform::detail {
namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

// What the walk is for, which decides its errors.
enum class Purpose { write_file, make_folders, check_links };

// Ends a walk that only checks links where something other than a refused
// link stops it: whoever opens the path reports that.
struct WalkStopped {};

class Walk {
 public:
  Walk(const std::filesystem::path& target, Purpose purpose) : target_(target), purpose_(purpose) {}

  OutputTarget run();
  void make_folders();
  void check_links();

 private:
  [[noreturn]] void fail(int error, const std::string& reason = {}) const {
    if (purpose_ == Purpose::make_folders) {
      // The error std::filesystem::create_directories gives, with the reason.
      std::string what = "cannot create directories";
      if (!reason.empty()) what += ": " + reason;
      throw std::filesystem::filesystem_error(what, target_,
                                              std::error_code(error, std::generic_category()));
    }
    if (purpose_ == Purpose::check_links && reason.empty()) throw WalkStopped{};
    std::string what = (purpose_ == Purpose::check_links ? "cannot open " : "cannot write ") +
                       target_.string();
    if (!reason.empty()) what += ": " + reason;
    throw std::system_error(error, std::generic_category(), what);
  }
  [[noreturn]] void fail_errno() const { fail(errno); }

  void begin(const std::string& text);
  void start_at(bool root);
  void enter(const std::string& part);
  void make_folder(const std::string& part);
  // Follows the link `part`; the descriptor its text names, when it is the
  // last part and names one.
  std::optional<int> follow(const std::string& part, const struct stat& link);
  std::string read_link(const std::string& part) const;
  std::string shown(const std::string& part) const { return shown_folder_ + part; }
  OutputTarget existing_entry(const std::string& part, const struct stat& entry);
  OutputTarget stream_entry(const std::string& part, const struct stat& entry);
  OutputTarget new_entry(const std::string& part);

  const std::filesystem::path& target_;
  const Purpose purpose_;
  std::deque<std::string> parts_;
  UniqueFd folder_;
  std::string shown_folder_;  // the folder as walked, for messages
  int links_ = 0;
};

bool trusted_owner(uid_t owner) { return owner == ::geteuid() || owner == 0; }

std::deque<std::string> components(std::string_view text) {
  std::deque<std::string> parts;
  while (!text.empty()) {
    const std::size_t slash = text.find('/');
    const std::string_view part = text.substr(0, slash);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    text.remove_prefix(slash + 1);
  }
  return parts;
}

// The descriptor that a name of this process's own descriptors stands for.
std::optional<int> named_descriptor(std::string_view path) {
  if (path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (!path.starts_with(prefix)) continue;
    const std::string_view digits = path.substr(prefix.size());
    int fd = -1;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
    if (error == std::errc() && end == digits.data() + digits.size() && !digits.empty()) return fd;
  }
  return std::nullopt;
}

UniqueFd open_folder(int at, const char* name) {
  return UniqueFd(::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

OutputTarget descriptor_target(int fd, const std::filesystem::path& target) {
  // A descriptor the program opened itself (its database, say) is no output.
  if (!was_given_descriptor(fd)) {
    throw std::system_error(EBADF, std::generic_category(),
                            "cannot write " + target.string() +
                                ": not a descriptor the program was given");
  }
  OutputTarget out;
  out.direct = UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
  if (!out.direct.valid()) throw_errno("cannot write " + target.string());
  out.named_descriptor = true;
  return out;
}

// Why a link in a folder is not followed; empty when it may be.
std::string link_refusal(const struct stat& link, const struct stat& folder) {
  if (!trusted_owner(link.st_uid)) return "belongs to another user";
  if (!trusted_owner(folder.st_uid)) return "lies in a folder of another user";
  if ((folder.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "lies in a folder other users may write";
  return {};
}

OutputTarget Walk::run() {
  const std::string text = target_.string();
  if (const auto fd = named_descriptor(text)) return descriptor_target(*fd, target_);
  begin(text);
  // "/" or ".": a folder, whose replacement fails when the file is committed.
  if (parts_.empty()) parts_.emplace_back(".");
  while (true) {
    const std::string part = std::move(parts_.front());
    parts_.pop_front();
    const bool last = parts_.empty();
    struct stat entry {};
    if (::fstatat(folder_.get(), part.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT && last) return new_entry(part);
      fail_errno();
    }
    if (S_ISLNK(entry.st_mode)) {
      if (const auto fd = follow(part, entry)) return descriptor_target(*fd, target_);
    } else if (last) {
      return existing_entry(part, entry);
    } else {
      enter(part);
    }
  }
}

void Walk::make_folders() {
  begin(target_.string());
  while (!parts_.empty()) {
    const std::string part = std::move(parts_.front());
    parts_.pop_front();
    struct stat entry {};
    if (::fstatat(folder_.get(), part.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) fail_errno();
      make_folder(part);
    } else if (S_ISLNK(entry.st_mode)) {
      follow(part, entry);
    } else if (S_ISDIR(entry.st_mode)) {
      enter(part);
    } else {
      fail(ENOTDIR);
    }
  }
}

// Follows every link on the path under the rule, up to the first missing or
// unreadable entry.
void Walk::check_links() {
  begin(target_.string());
  while (!parts_.empty()) {
    const std::string part = std::move(parts_.front());
    parts_.pop_front();
    struct stat entry {};
    if (::fstatat(folder_.get(), part.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (S_ISLNK(entry.st_mode)) {
      follow(part, entry);
    } else if (parts_.empty() || !S_ISDIR(entry.st_mode)) {
      return;
    } else {
      enter(part);
    }
  }
}

// Makes the missing folder `part` in the current one and enters it; one made
// by another process meanwhile is looked at again as it stands.
void Walk::make_folder(const std::string& part) {
  if (::mkdirat(folder_.get(), part.c_str(), 0777) != 0) {
    if (errno != EEXIST) fail_errno();
    parts_.push_front(part);
    return;
  }
  enter(part);
}

// Starts the walk of the path `text` at its first part.
void Walk::begin(const std::string& text) {
  parts_ = components(text);
  start_at(text.starts_with('/'));
}

void Walk::start_at(bool root) {
  folder_ = open_folder(AT_FDCWD, root ? "/" : ".");
  if (!folder_.valid()) fail_errno();
  // Not assigned from a literal: GCC 12 warns falsely (-Wrestrict) on that here.
  shown_folder_.clear();
  if (root) shown_folder_ += '/';
}

void Walk::enter(const std::string& part) {
  UniqueFd next = open_folder(folder_.get(), part.c_str());
  if (!next.valid()) fail_errno();
  folder_ = std::move(next);
  shown_folder_ += part + "/";
}

std::optional<int> Walk::follow(const std::string& part, const struct stat& link) {
  struct stat folder {};
  if (::fstat(folder_.get(), &folder) != 0) fail_errno();
  if (const std::string refusal = link_refusal(link, folder); !refusal.empty()) {
    fail(EACCES, "the symbolic link " + shown(part) + " " + refusal + ", so it is not followed");
  }
  if (++links_ > kMaxLinks) fail(ELOOP);
  const std::string text = read_link(part);
  if (purpose_ == Purpose::write_file && parts_.empty()) {
    if (const auto fd = named_descriptor(text)) return fd;
  }
  const auto inner = components(text);
  parts_.insert(parts_.begin(), inner.begin(), inner.end());
  if (text.starts_with('/')) start_at(true);
  if (parts_.empty()) parts_.emplace_back(".");
  return std::nullopt;
}

std::string Walk::read_link(const std::string& part) const {
  std::string text(256, '\0');
  while (true) {
    const ssize_t size = ::readlinkat(folder_.get(), part.c_str(), text.data(), text.size());
    if (size < 0) fail_errno();
    if (static_cast<std::size_t>(size) < text.size()) {
      text.resize(static_cast<std::size_t>(size));
      return text;
    }
    text.resize(text.size() * 2);
  }
}

OutputTarget Walk::new_entry(const std::string& part) {
  OutputTarget out;
  out.folder = std::move(folder_);
  out.name = part;
  return out;
}

OutputTarget Walk::existing_entry(const std::string& part, const struct stat& entry) {
  if (S_ISDIR(entry.st_mode)) return new_entry(part);
  if (S_ISBLK(entry.st_mode)) fail(EACCES, "a block device is never written");
  if (!S_ISREG(entry.st_mode)) return stream_entry(part, entry);
  // Renaming over another user's file would hand it to this user.
  if (entry.st_uid != ::geteuid()) fail(EACCES, "the file belongs to another user");
  // The owner's write bit, even for root: a read-only file stays as it is.
  if ((entry.st_mode & S_IWUSR) == 0) fail(EACCES);
  if (::faccessat(folder_.get(), part.c_str(), W_OK, AT_EACCESS) != 0) {
    fail_errno();
  }
  OutputTarget out = new_entry(part);
  out.existing = entry;
  return out;
}

OutputTarget Walk::stream_entry(const std::string& part, const struct stat& entry) {
  if (!trusted_owner(entry.st_uid)) {
    fail(EACCES, shown(part) + " is a device or pipe of another user");
  }
  OutputTarget out;
  // O_NONBLOCK: a FIFO that nobody reads fails (ENXIO) instead of waiting.
  out.direct = UniqueFd(::openat(folder_.get(), part.c_str(),
                                 O_WRONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!out.direct.valid()) {
    if (errno == ENXIO && S_ISFIFO(entry.st_mode)) fail(ENXIO, "no program reads the pipe");
    fail_errno();
  }
  struct stat opened {};
  if (::fstat(out.direct.get(), &opened) != 0) fail_errno();
  if (opened.st_dev != entry.st_dev || opened.st_ino != entry.st_ino) {
    fail(EAGAIN, shown(part) + " changed while it was opened");
  }
  const int flags = ::fcntl(out.direct.get(), F_GETFL);
  if (flags < 0 || ::fcntl(out.direct.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) fail_errno();
  return out;
}

}  // namespace

OutputTarget open_output_target(const std::filesystem::path& target) {
  return Walk(target, Purpose::write_file).run();
}

void check_path_links(const std::filesystem::path& path) {
  try {
    Walk(path, Purpose::check_links).check_links();
  } catch (const WalkStopped&) {
    // Not a refused link: left to whoever opens the path.
  }
}

void make_output_folders(const std::filesystem::path& folder) {
  if (folder.empty()) {
    throw std::filesystem::filesystem_error("cannot create directories", folder,
                                            std::make_error_code(std::errc::invalid_argument));
  }
  Walk(folder, Purpose::make_folders).make_folders();
}

}  // namespace zelvo::platform::detail
