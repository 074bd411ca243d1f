/*
 * Builds and drives a throwaway test sandbox. The constructor makes a unique temporary root with
 * bin/, work/ and home/ below it and copies the program into bin/; the destructor deletes the
 * whole tree. Helpers place config files, work-folder files and a seeded ti.db before a run, and
 * read files or query ti.db after it. Each run gets the shared timeout and an environment rebuilt
 * on every call, so set_env and unset_env only affect runs made after them.
 */
#include "support/sandbox.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "common/db/database.hpp"
#include "common/db/schema.hpp"
#include "support/db_queries.hpp"

extern char** environ;

namespace zelvo::test {
namespace {

namespace fs = std::filesystem;

// Variables a run must not inherit from the test's own environment.
constexpr std::array<std::string_view, 12> kDroppedVariables = {
    "ZELVO_TI_DB",      "ZELVO_TI_CLI",    "ZELVO_TAXII_API_KEY", "VT_API_KEY",
    "URLHAUS_AUTH_KEY", "URLHAUS_API_KEY", "URLHAUS_BASE",        "TWITTER_BEARER",
    "http_proxy",       "https_proxy",     "HTTP_PROXY",          "HTTPS_PROXY"};

// True for any name starting with ZELVO_, for ALL_PROXY, all_proxy and XDG_CONFIG_HOME, and for
// the exact names in kDroppedVariables; the comparison is case-sensitive, so each proxy spelling
// is listed.
bool dropped(std::string_view name) {
  if (name.starts_with("ZELVO_") || name == "ALL_PROXY" || name == "all_proxy" ||
      name == "XDG_CONFIG_HOME") {
    return true;
  }
  for (auto variable : kDroppedVariables) {
    if (name == variable) return true;
  }
  return false;
}

// mkdtemp replaces the six X's in place and creates the folder, so the pattern string itself
// becomes the path; a failure throws with errno.
fs::path make_temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "zelvo-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp");
  }
  return pattern;
}

}  // namespace

std::string read_text_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text_file(const fs::path& path, std::string_view content) {
  // Parent folders are made only when the path has a folder part; the stream check after the write
  // covers both a failed open and a failed write.
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// root_ is set first by make_temp_dir, so the root exists before its sub-folders are made; the
// copy then gets owner read, write and execute added.
Sandbox::Sandbox() : root_(make_temp_dir()) {
  fs::create_directories(bin_dir());
  fs::create_directories(work_dir());
  fs::create_directories(home_dir());
  fs::copy_file(ZELVO_TI_BINARY, program());
  fs::permissions(program(), fs::perms::owner_all, fs::perm_options::add);
}

// Copied beside the program and renamed over it: just after a run of the
// old program ends, writing into that file can still fail with "Text file
// busy" for a moment (seen in sanitizer builds on a loaded machine), while a
// rename over it never does.
void Sandbox::use_test_variant() {
  const fs::path staged = bin_dir() / "zelvo-ti.staged";
  fs::copy_file(ZELVO_TI_TEST_BINARY, staged, fs::copy_options::overwrite_existing);
  fs::permissions(staged, fs::perms::owner_all, fs::perm_options::add);
  fs::rename(staged, program());
}

// The error_code absorbs any removal failure, so the destructor never throws.
Sandbox::~Sandbox() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void Sandbox::create_config_dir() { fs::create_directories(config_dir()); }

void Sandbox::use_shipped_config() {
  create_config_dir();
  fs::copy(fs::path(ZELVO_SOURCE_DIR) / "config", config_dir(),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

void Sandbox::add_config(std::string_view name, std::string_view content) {
  write_text_file(config_dir() / name, content);
}

fs::path Sandbox::write_file(std::string_view relative, std::string_view content) {
  const fs::path path = work_dir() / relative;
  write_text_file(path, content);
  return path;
}

fs::path Sandbox::copy_file(const fs::path& source, std::string_view relative) {
  const fs::path path = work_dir() / relative;
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  fs::copy_file(source, path, fs::copy_options::overwrite_existing);
  return path;
}

std::string Sandbox::read_file(std::string_view relative) const {
  return read_text_file(work_dir() / relative);
}

bool Sandbox::has_file(std::string_view relative) const {
  return fs::exists(work_dir() / relative);
}

// Opens its own connection to work/ti.db and lays down the schema before running `sql`, so the SQL
// can fill tables that must already exist.
void Sandbox::seed_database(std::string_view sql) const {
  auto conn = db::Connection::open(work_dir() / "ti.db");
  db::ensure_schema(conn);
  conn.exec(sql);
}

// The last call for a name wins: set_env after unset_env sets the name again, and unset_env after
// set_env removes it.
void Sandbox::set_env(std::string_view name, std::string_view value) {
  env_changes_[std::string(name)] = std::string(value);
}

void Sandbox::unset_env(std::string_view name) { env_changes_[std::string(name)] = std::nullopt; }

// Entries without '=' are skipped and dropped names are left out. HOME is then pointed into the
// sandbox, and the recorded changes are applied last, so they can still override or remove HOME.
// The map sorts by name and keeps the last value of a repeated name.
std::vector<std::string> Sandbox::environment() const {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string name(text.substr(0, equals));
    if (!dropped(name)) variables[name] = std::string(text.substr(equals + 1));
  }
  variables["HOME"] = home_dir().string();
  for (const auto& [name, value] : env_changes_) {
    if (value) {
      variables[name] = *value;
    } else {
      variables.erase(name);
    }
  }
  std::vector<std::string> entries;
  for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
  return entries;
}

fs::path Sandbox::write_feed_list(const std::vector<std::string>& urls) {
  std::string yaml = "feeds:\n";
  for (const auto& url : urls) yaml += "  - \"" + url + "\"\n";
  return write_file("feeds.yaml", yaml);
}

std::vector<std::string> Sandbox::query_texts(std::string_view sql) const {
  auto conn = db::Connection::open(work_dir() / "ti.db");
  return testing::query_texts(conn, sql);
}

std::int64_t Sandbox::query_int(std::string_view sql) const {
  auto conn = db::Connection::open(work_dir() / "ti.db");
  return testing::query_int(conn, sql);
}

RunResult Sandbox::run_in_shell(std::string_view script,
                                const std::vector<std::string>& args) const {
  // With sh -c, the word after the script becomes $0, so "sh" fills it and the program path plus
  // `args` become $1 onward, that is "$@"; no standard input is fed.
  std::vector<std::string> shell_args = {"-c", std::string(script), "sh", program().string()};
  shell_args.insert(shell_args.end(), args.begin(), args.end());
  return run_process({.program = "/bin/sh",
                      .args = shell_args,
                      .work_dir = work_dir(),
                      .env = environment(),
                      .timeout = timeout_});
}

RunResult Sandbox::run(const std::vector<std::string>& args, std::string_view stdin_text) const {
  return run_process({.program = program(),
                      .args = args,
                      .work_dir = work_dir(),
                      .env = environment(),
                      .stdin_text = std::string(stdin_text),
                      .timeout = timeout_});
}

}  // namespace zelvo::test
