#include "cli/run_context.hpp"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <limits>

#include "cli/settings.hpp"
#include "cli/startup_environment.hpp"
#include "common/core/errors.hpp"
#include "common/core/skip_reporter.hpp"
#include "common/db/schema.hpp"
#include "common/platform/executable_path.hpp"
#include "common/secrets/secrets_store.hpp"

namespace zelvo::cli {
namespace {

// The database's own errors do not always name the file ("unable to open
// database file"), so the step names it.
db::Connection open_with_schema(const std::string& path) {
  return with_context("cannot use the database " + path, [&] {
    auto conn = db::Connection::open(path);
    db::ensure_schema(conn);
    return conn;
  });
}

// Loads a trusted .env (never overriding a set variable) and copies the API
// keys of the environment into the key store; neither fails the run.
std::shared_ptr<const http::Client> load_environment_then_build_client(const Cli& cli) {
  std::error_code ignored;
  load_environment(std::filesystem::current_path(ignored), process_env, default_secret_store(),
                   SkipReporter());
  return std::make_shared<const http::Client>(shared_client_options(cli.timeout));
}

std::optional<std::filesystem::path> executable_folder() {
  auto path = platform::executable_path();
  if (!path) return std::nullopt;
  return path->parent_path();
}

}  // namespace

std::string product_user_agent(bool www_host) {
  return fmt::format("-ZelvoCTI/v1.3 (+https://{}{})", www_host ? "www." : "",
                     settings::kProductHost);
}

http::ClientOptions shared_client_options(std::uint64_t timeout_seconds) {
  using std::chrono::milliseconds;
  constexpr auto kLongest = std::numeric_limits<milliseconds::rep>::max() / 1000;
  http::ClientOptions options;
  options.user_agent = product_user_agent();
  options.timeout = milliseconds(
      static_cast<milliseconds::rep>(std::min<std::uint64_t>(timeout_seconds, kLongest)) * 1000);
  return options;
}

RunContext::RunContext(Cli parsed)
    : cli(std::move(parsed)),
      first_conn(open_with_schema(cli.db)),
      db_path(cli.db),
      http_client(load_environment_then_build_client(cli)),
      files(load_startup_files(executable_folder(), {cli.feeds, cli.feeds_typed}, cli.sources,
                               SkipReporter())),
      conn(open_with_schema(db_path)) {}

}  // namespace zelvo::cli
