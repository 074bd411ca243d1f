#pragma once
// A fresh temporary folder in which a test runs the built zelvo-ti:
//
//   <root>/bin/zelvo-ti       a copy of the built program
//   <root>/bin/config/        only when the test asks for it
//   <root>/work/              the working folder of every run
//   <root>/home/              HOME of every run (per-user files stay inside)
//
// The runs see the test's own environment minus the product's variables
// (ZELVO_*, the API keys) and the proxy variables, with HOME pointing into the
// sandbox; set_env and unset_env adjust it. The folder is removed on
// destruction.
//
//   zelvo::test::Sandbox box;
//   box.add_config("feeds.yaml", "feeds: []\n");
//   box.write_file("iocs.txt", "1.2.3.4\n");
//   auto run = box.run({"ioc-import", "iocs.txt"});
//   EXPECT_EQ(run.status, 0) << run.err;

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/process.hpp"

namespace zelvo::test {

class Sandbox {
 public:
  // Copies the built zelvo-ti into a fresh folder, without a config/ folder.
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path bin_dir() const { return root_ / "bin"; }
  std::filesystem::path config_dir() const { return bin_dir() / "config"; }
  std::filesystem::path work_dir() const { return root_ / "work"; }
  std::filesystem::path home_dir() const { return root_ / "home"; }
  std::filesystem::path program() const { return bin_dir() / "zelvo-ti"; }

  // Replaces the program with the built zelvo-ti-testbuild, which takes its
  // test settings from ZELVO_TEST_* variables (see tests/seams), for tests
  // that point service addresses or limits elsewhere.
  void use_test_variant();

  // Creates config/ beside the program (empty until files are added).
  void create_config_dir();
  // Copies the repository's shipped config/ folder beside the program.
  void use_shipped_config();
  // Writes `name` into config/ beside the program, creating the folder.
  void add_config(std::string_view name, std::string_view content);

  // Files of the working folder; `relative` may hold sub-folders, which are created.
  std::filesystem::path write_file(std::string_view relative, std::string_view content);
  std::filesystem::path copy_file(const std::filesystem::path& source, std::string_view relative);
  std::string read_file(std::string_view relative) const;
  bool has_file(std::string_view relative) const;
  // "feeds.yaml" in the working folder, listing `urls`.
  std::filesystem::path write_feed_list(const std::vector<std::string>& urls);

  // Queries on the working folder's "ti.db" (see support/db_queries.hpp).
  std::vector<std::string> query_texts(std::string_view sql) const;
  std::int64_t query_int(std::string_view sql) const;

  // Creates the database "ti.db" of the working folder with the schema, as a
  // run without --db would, and runs `sql` on it.
  void seed_database(std::string_view sql) const;

  // Environment of the following runs.
  void set_env(std::string_view name, std::string_view value);
  void unset_env(std::string_view name);

  void set_timeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

  // Runs the program in the working folder with `args` (after the program path).
  RunResult run(const std::vector<std::string>& args, std::string_view stdin_text = {}) const;

  // Runs the program through /bin/sh: `script` sees the program and `args` as
  // "$@", so `ulimit -f 8; exec "$@"` or `exec "$@" >/dev/full` run it with a
  // limit or a redirection of its own.
  RunResult run_in_shell(std::string_view script, const std::vector<std::string>& args) const;

 private:
  std::vector<std::string> environment() const;

  std::filesystem::path root_;
  std::map<std::string, std::optional<std::string>> env_changes_;
  // Only catches a run that never ends: busy machines make runs slow.
  std::chrono::milliseconds timeout_{std::chrono::minutes(10)};
};

// Reads a whole file; throws std::runtime_error when it cannot be read.
std::string read_text_file(const std::filesystem::path& path);
// Writes a whole file, creating its folder.
void write_text_file(const std::filesystem::path& path, std::string_view content);

}  // namespace zelvo::test
