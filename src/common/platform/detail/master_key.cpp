#include "common/platform/detail/master_key.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/core/environment.hpp"
#include "common/platform/data_protection.hpp"
#include "common/platform/posix_file.hpp"

namespace zelvo::platform {
namespace {

std::filesystem::path config_home(const EnvLookup& env) {
  // XDG: a value that is empty or not absolute is ignored.
  const auto xdg = env("XDG_CONFIG_HOME");
  if (xdg && std::filesystem::path(*xdg).is_absolute()) return *xdg;
  const auto home = env("HOME");
  if (home && !home->empty()) return std::filesystem::path(*home) / ".config";
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr && *found->pw_dir != '\0') {
    return std::filesystem::path(found->pw_dir) / ".config";
  }
  throw std::runtime_error("no configuration folder for the current user");
}

// Creates `folder` and its missing parents with mode 0700.
void make_private_folders(const std::filesystem::path& folder) {
  if (folder.empty() || std::filesystem::is_directory(folder)) return;
  make_private_folders(folder.parent_path());
  if (::mkdir(folder.c_str(), 0700) != 0) {
    if (errno == EEXIST && std::filesystem::is_directory(folder)) return;
    throw_errno("cannot create the folder " + folder.string());
  }
  // The umask may have taken bits away; 0700 is what is wanted exactly.
  if (::chmod(folder.c_str(), 0700) != 0) throw_errno("cannot set the mode of " + folder.string());
}

void create_master_key(const std::filesystem::path& path) {
  const auto folder = path.parent_path();
  make_private_folders(folder);
  std::filesystem::path temp;
  auto fd = create_temp_file(folder, ".master.key.tmp-", temp, 0600);
  detail::MasterKey key;
  randombytes_buf(key.data(), detail::kKeySize);
  try {
    write_all(fd.get(), key.data(), detail::kKeySize, "cannot write " + temp.string());
    if (::fsync(fd.get()) != 0) throw_errno("cannot flush " + temp.string());
    fd.close_checked("cannot close " + temp.string());
    // link() fails when the key already exists, so a concurrent first use that
    // won the race keeps its key and this one is dropped.
    if (::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) {
      throw_errno("cannot create the master key " + path.string());
    }
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  ::unlink(temp.c_str());
  sync_folder(folder);
}

// Opens the key file, or returns an invalid descriptor when it does not exist.
UniqueFd open_master_key(const std::filesystem::path& path) {
  // O_NONBLOCK: a FIFO in its place is refused below instead of waited on.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.valid() && errno != ENOENT) throw_errno("cannot open the master key " + path.string());
  return fd;
}

// A key file is trusted as ssh trusts a private key: a regular file of the
// right size, owned by this user, that nobody else may read or change.
void check_private_key_file(const struct stat& info, const std::filesystem::path& path) {
  const std::string name = "the master key " + path.string();
  if (!S_ISREG(info.st_mode) || info.st_size != static_cast<off_t>(detail::kKeySize)) {
    throw std::runtime_error(name + " is not a " + std::to_string(detail::kKeySize) +
                             "-byte regular file; it is not used");
  }
  if (info.st_uid != ::geteuid()) {
    throw std::runtime_error(name + " belongs to another user; it is not used");
  }
  if ((info.st_mode & 077) != 0) {
    throw std::runtime_error(
        fmt::format("{} is accessible to group or others (mode {:04o}); it is not used until "
                    "only its owner may read it (chmod 600)",
                    name, info.st_mode & 07777));
  }
}

}  // namespace

std::filesystem::path master_key_path(const EnvLookup& env) {
  return config_home(env) / "zelvo-ti" / "master.key";
}

namespace detail {

void ensure_sodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium cannot be initialised");
}

void read_master_key(MasterKey& key, bool create, const EnvLookup& env) {
  ensure_sodium();
  const auto path = master_key_path(env);
  auto fd = open_master_key(path);
  if (!fd.valid() && create) {
    create_master_key(path);
    fd = open_master_key(path);
  }
  if (!fd.valid()) throw std::runtime_error("there is no master key at " + path.string());
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throw_errno("cannot inspect " + path.string());
  check_private_key_file(info, path);
  read_exact(fd.get(), key.data(), kKeySize, "cannot read the master key " + path.string());
}

}  // namespace detail
}  // namespace zelvo::platform
