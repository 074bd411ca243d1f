#include "common/platform/detail/output_target.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <deque>
#include <string_view>
#include <system_error>
#include <utility>

#include "common/platform/database_place.hpp"
#include "common/platform/detail/database_places.hpp"
#include "common/platform/given_descriptors.hpp"

namespace zelvo::platform::detail {
namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

// What the walk is for, which decides its errors.
enum class Purpose { write_file, make_folders, place_database };

class Walk {
 public:
  Walk(const std::filesystem::path& target, Purpose purpose) : target_(target), purpose_(purpose) {}

  OutputTarget run();
  void make_folders();
  DatabasePlace place_database();

 private:
  // The last part of the path and what it is: nothing yet, an entry, or a
  // descriptor named through /proc (for a file to write) and what it is
  // open on.
  struct LastPart {
    std::string name;
    std::optional<struct stat> entry;
    std::optional<struct stat> descriptor;
  };
  // Walks the path up to its last part, following links under the rule.
  LastPart to_last_part();

  [[noreturn]] void fail(int error, const std::string& reason = {}) const {
    if (purpose_ == Purpose::make_folders) {
      // The error std::filesystem::create_directories gives, with the reason.
      std::string what = "cannot create directories";
      if (!reason.empty()) what += ": " + reason;
      throw std::filesystem::filesystem_error(what, target_,
                                              std::error_code(error, std::generic_category()));
    }
    std::string what;
    if (purpose_ == Purpose::write_file) {
      what = "cannot write " + target_.string();
    } else if (reason.empty()) {
      // Not a refusal: said as SQLite says it of a path it cannot open.
      what = "unable to open database file: " + target_.string();
    } else {
      what = "cannot open " + target_.string();
    }
    if (!reason.empty()) what += ": " + reason;
    throw std::system_error(error, std::generic_category(), what);
  }
  [[noreturn]] void fail_errno() const { fail(errno); }

  void begin(const std::string& text);
  void start_at(bool root);
  void enter(const std::string& part);
  void make_folder(const std::string& part);
  // Follows the link `part` under the link rule.
  void follow(const std::string& part, const struct stat& link);
  std::string read_link(const std::string& part) const;
  // What the last part `part`, a link in a /proc folder, stands for when it
  // is one of the descriptors of a process (/proc/PID/fd/N and every other
  // name of it): the file or pipe the descriptor is open on.
  std::optional<struct stat> descriptor_link(const std::string& part) const;
  std::string shown(const std::string& part) const { return shown_folder_ + part; }
  void refuse_database_or_held_file(const struct stat& file) const;
  void refuse_database_name(const std::string& part) const;
  int given_holder(const std::string& part, const struct stat& file) const;
  OutputTarget descriptor_entry(const std::string& part, const struct stat& file);
  OutputTarget existing_entry(const std::string& part, const struct stat& entry);
  OutputTarget stream_entry(const std::string& part, const struct stat& entry);
  OutputTarget new_entry(const std::string& part);
  DatabasePlace database_entry(const std::string& part);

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

UniqueFd open_folder(int at, const char* name) {
  return UniqueFd(::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool on_proc(int folder) {
  struct statfs system {};
  return ::fstatfs(folder, &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
}

std::optional<int> descriptor_number(std::string_view name) {
  int fd = -1;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), fd);
  if (error != std::errc() || end != name.data() + name.size() || name.empty()) return std::nullopt;
  return fd;
}

OutputTarget Walk::run() {
  begin(target_.string());
  // "/" or ".": a folder, whose replacement fails when the file is committed.
  if (parts_.empty()) parts_.emplace_back(".");
  const LastPart last = to_last_part();
  if (last.descriptor) return descriptor_entry(last.name, *last.descriptor);
  if (!last.entry) return new_entry(last.name);
  return existing_entry(last.name, *last.entry);
}

Walk::LastPart Walk::to_last_part() {
  while (true) {
    std::string part = std::move(parts_.front());
    parts_.pop_front();
    const bool last = parts_.empty();
    struct stat entry {};
    if (::fstatat(folder_.get(), part.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT && last) return LastPart{std::move(part), {}, {}};
      fail_errno();
    }
    if (S_ISLNK(entry.st_mode)) {
      const auto file = last ? descriptor_link(part) : std::nullopt;
      if (file && !S_ISDIR(file->st_mode)) return LastPart{std::move(part), {}, file};
      // A given descriptor open on a folder is that folder, which is no file.
      if (file) given_holder(part, *file);
      follow(part, entry);
    } else if (last) {
      return LastPart{std::move(part), entry, {}};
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

// Walks the database's path to the folder that holds it, following links
// under the rule, and checks the database's names there.
DatabasePlace Walk::place_database() {
  begin(target_.string());
  if (parts_.empty()) fail(EISDIR);
  return database_entry(to_last_part().name);
}

DatabasePlace Walk::database_entry(const std::string& part) {
  for (const std::string_view suffix : kDatabaseSuffixes) {
    const std::string name = part + std::string(suffix);
    const std::string refusal = database_file_refusal(
        folder_.get(), name, shown(name),
        suffix.empty() ? DatabaseFile::database : DatabaseFile::companion, false);
    if (!refusal.empty()) fail(EACCES, refusal);
  }
  return DatabasePlace{keep_database_folder(std::move(folder_), part), part};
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

void Walk::follow(const std::string& part, const struct stat& link) {
  struct stat folder {};
  if (::fstat(folder_.get(), &folder) != 0) fail_errno();
  if (const std::string refusal = link_refusal(link, folder); !refusal.empty()) {
    fail(EACCES, "the symbolic link " + shown(part) + " " + refusal + ", so it is not followed");
  }
  if (++links_ > kMaxLinks) fail(ELOOP);
  const std::string text = read_link(part);
  const auto inner = components(text);
  parts_.insert(parts_.begin(), inner.begin(), inner.end());
  if (text.starts_with('/')) start_at(true);
  if (parts_.empty()) parts_.emplace_back(".");
}

std::optional<struct stat> Walk::descriptor_link(const std::string& part) const {
  if (purpose_ != Purpose::write_file || !on_proc(folder_.get())) return std::nullopt;
  struct stat file {};
  // Followed as the system follows it: to what the descriptor is open on.
  if (::fstatat(folder_.get(), part.c_str(), &file, 0) != 0) fail_errno();
  return file;
}

// Whatever the name it was reached by: a file of the database, or one that
// the program itself opened, is never an output.
void Walk::refuse_database_or_held_file(const struct stat& file) const {
  if (is_database_file(file)) {
    fail(EACCES, "it is the program's database or one of its companion files");
  }
  for (const int fd : descriptors_of(file)) {
    if (!was_given_descriptor(fd)) fail(EACCES, "the program itself has the file open");
  }
}

void Walk::refuse_database_name(const std::string& part) const {
  struct stat folder {};
  if (::fstat(folder_.get(), &folder) != 0) fail_errno();
  if (is_database_name(folder, part)) {
    fail(EACCES, "it is the program's database or one of its companion files");
  }
}

// The descriptor the program was given that is open on `file`: the one
// named `part` when it is, else the first.
int Walk::given_holder(const std::string& part, const struct stat& file) const {
  const std::optional<int> named = descriptor_number(part);
  int chosen = -1;
  bool own_named = false;
  for (const int fd : descriptors_of(file)) {
    // The program's own descriptor of that number is refused even where a
    // given one is open on the same file.
    if (fd == named && !was_given_descriptor(fd)) own_named = true;
    if (was_given_descriptor(fd) && (chosen < 0 || fd == named)) chosen = fd;
  }
  if (chosen < 0 || own_named) fail(EBADF, "not a descriptor the program was given");
  return chosen;
}

// A descriptor named through /proc is written into as it stands, when the
// program was given a descriptor open on the same file or pipe.
OutputTarget Walk::descriptor_entry(const std::string& part, const struct stat& file) {
  const int chosen = given_holder(part, file);
  if (S_ISREG(file.st_mode)) refuse_database_or_held_file(file);
  OutputTarget out;
  out.direct = UniqueFd(::fcntl(chosen, F_DUPFD_CLOEXEC, 3));
  if (!out.direct.valid()) fail_errno();
  out.named_descriptor = true;
  return out;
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
  // A descriptor of a process that is not open: nothing can be made in /proc.
  if (on_proc(folder_.get())) fail(EBADF, "not a descriptor the program was given");
  refuse_database_name(part);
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
  refuse_database_or_held_file(entry);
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

std::string link_refusal(const struct stat& link, const struct stat& folder) {
  if (!trusted_owner(link.st_uid)) return "belongs to another user";
  if (!trusted_owner(folder.st_uid)) return "lies in a folder of another user";
  if ((folder.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "lies in a folder other users may write";
  return {};
}

OutputTarget open_output_target(const std::filesystem::path& target) {
  return Walk(target, Purpose::write_file).run();
}

DatabasePlace place_database(const std::filesystem::path& path) {
  return Walk(path, Purpose::place_database).place_database();
}

void make_output_folders(const std::filesystem::path& folder) {
  if (folder.empty()) {
    throw std::filesystem::filesystem_error("cannot create directories", folder,
                                            std::make_error_code(std::errc::invalid_argument));
  }
  Walk(folder, Purpose::make_folders).make_folders();
}

}  // namespace zelvo::platform::detail
