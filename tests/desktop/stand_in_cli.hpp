#pragma once
// A stand-in for the command-line program zelvo-ti: a shell script in a
// temporary folder that records each run (working folder, arguments and
// environment), writes chosen output to standard output and standard error,
// runs chosen SQL on the database named after "--db" (with the sqlite3
// shell), and exits with a chosen status.
//
//   StandInCli cli({.status = 1, .err = "Error: no feeds\n"});
//   ... run the console's job with ZELVO_TI_CLI = cli.path() ...
//   EXPECT_EQ(cli.runs().at(0).args, (std::vector<std::string>{"--db", db, "stats"}));
//
// A held stand-in does not exit until the test lets it, for a job that must
// still run when the test takes its next step, on any machine:
//
//   StandInCli cli({.held = true});
//   ... start the job, then the step that must meet it running ...
//   cli.release();

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "desktop/jobs/cli_runner.hpp"
#include "support/temp_folder.hpp"

namespace zelvo::desktop::testing_support {

struct StandInBehaviour {
  int status = 0;
  std::string out{};  // written to standard output, byte for byte
  std::string err{};  // written to standard error, byte for byte
  // SQL run on the database after "--db", by subcommand.
  std::map<std::string, std::string> sql{};
  // Each run waits before it exits until release() is called or, when
  // `held_until` names a file, until that file exists (one the console
  // writes). The wait ends when the stand-in goes, and after minutes at most.
  bool held = false;
  std::filesystem::path held_until{};
};

// What one run of the stand-in saw.
struct StandInRun {
  std::string cwd;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
};

class StandInCli {
 public:
  explicit StandInCli(const StandInBehaviour& behaviour = {}) {
    folder_.write("out.bin", behaviour.out);
    folder_.write("err.bin", behaviour.err);
    std::string script = "#!/bin/sh\n";
    script += "record=\"" + record_path().string() + "\"\n";
    script +=
        "{ echo run; echo \"cwd=$(pwd)\"; for a in \"$@\"; do echo \"arg=$a\"; done;"
        " env | sed 's/^/env=/'; } >> \"$record\"\n";
    script += "cat \"" + (folder_ / "out.bin").string() + "\"\n";
    script += "cat \"" + (folder_ / "err.bin").string() + "\" >&2\n";
    for (const auto& [subcommand, sql] : behaviour.sql) {
      const auto file = folder_.write(subcommand + ".sql", sql);
      script += "[ \"$3\" = \"" + subcommand + "\" ] && sqlite3 -cmd '.timeout 5000' \"$2\" < \"" +
                file.string() + "\"\n";
    }
    if (behaviour.held) {
      const auto release = behaviour.held_until.empty() ? release_path() : behaviour.held_until;
      script += "waits=0\nwhile [ ! -e \"" + release.string() + "\" ] && [ -d \"" +
                folder_.path().string() + "\" ] && [ $waits -lt 30000 ]; do\n" +
                "  sleep 0.01; waits=$((waits + 1))\ndone\n";
    }
    script += "exit " + std::to_string(behaviour.status) + "\n";
    path_ = folder_.write("zelvo-ti", script);
    ::chmod(path_.c_str(), 0755);
  }

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path folder() const { return folder_.path(); }

  // Lets every held run exit: those waiting now and those to come.
  void release() const { folder_.write(release_path().filename().string(), ""); }

  // The runs so far, in order.
  std::vector<StandInRun> runs() const {
    std::vector<StandInRun> runs;
    std::ifstream in(record_path());
    for (std::string line; std::getline(in, line);) {
      if (line == "run") {
        runs.emplace_back();
      } else if (runs.empty()) {
        continue;
      } else if (line.starts_with("cwd=")) {
        runs.back().cwd = line.substr(4);
      } else if (line.starts_with("arg=")) {
        runs.back().args.push_back(line.substr(4));
      } else if (line.starts_with("env=")) {
        const auto equals = line.find('=', 4);
        if (equals != std::string::npos) {
          runs.back().env[line.substr(4, equals - 4)] = line.substr(equals + 1);
        }
      }
    }
    return runs;
  }

 private:
  std::filesystem::path record_path() const { return folder_ / "record.txt"; }
  std::filesystem::path release_path() const { return folder_ / "released"; }

  zelvo::testing::TempFolder folder_;
  std::filesystem::path path_;
};

// Where the console looks for the program: the environment `env` and the
// running executable `executable`.
inline CliLocator locator(std::map<std::string, std::string> env,
                          std::optional<std::filesystem::path> executable = std::nullopt) {
  return {.env = [env](const char* name) -> std::optional<std::string> {
            const auto found = env.find(name);
            if (found == env.end()) return std::nullopt;
            return found->second;
          },
          .executable = [executable] { return executable; }};
}

// ZELVO_TI_CLI naming `program`.
inline CliLocator using_cli(const std::filesystem::path& program) {
  return locator({{"ZELVO_TI_CLI", program.string()}});
}

}  // namespace zelvo::desktop::testing_support
