/*
 * Runs the unattended collect-and-publish sequence. Webhook headers are parsed and the output
 * folder probed before any network work. One client then fetches the feeds into the database,
 * retention trims it, and both CSV files are written from a single export window. The same client
 * and window serve the optional webhook push, so the files and the push share one `now` and one
 * row limit.
 */
#include "cli/handlers/auto_export.hpp"

#include <fmt/format.h>

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>

#include "cli/handlers/feed_commands.hpp"
#include "cli/retention.hpp"
#include "common/config/config_files.hpp"
#include "common/config/secret_warning.hpp"
#include "common/core/environment.hpp"
#include "common/core/skip_reporter.hpp"
#include "common/platform/posix_file.hpp"
#include "ingest/feed_run/feed_run.hpp"
#include "publish/exports/csv_exports.hpp"
#include "publish/exports/webhook.hpp"

namespace zelvo::cli {
namespace {

// The rows of each file and of the webhook document.
constexpr std::uint64_t kRowLimit = 100000;

// Reads the --feeds file for this command itself, not the start-up's list. The sources file is
// read as written, with its problems reported through output.skips.
void ingest_own_feeds(const AutoExport& command, const std::string& db_path,
                      const db::Connection& run_file, std::shared_ptr<const http::Client> client,
                      UtcTime now, const ingest::FeedOutput& output) {
  const std::vector<std::string> feed_urls = config::read_feeds_file(command.feeds).feeds;
  ingest::ingest_feeds(
      {.db_path = db_path,
       .concurrency = command.concurrency,
       .client = std::move(client),
       .source_meta = config::read_sources_as_written(command.sources, output.skips),
       .now = now,
       .run_file = &run_file},
      feed_urls, output);
}

void push_to_webhook(db::Connection& conn, const http::Client& client, const std::string& url,
                     const http::HeaderList& headers, const publish::ExportWindow& window,
                     LineWriter& out) {
  const std::string document =
      publish::webhook_document(publish::collect_webhook_iocs(conn, window));
  publish::push_webhook(client, url, document, headers);
  out.line("[+] Webhook push ok -> " + http::url_without_credentials(url));
}

// The output folder is tried with a file of its own before any feed is
// fetched: a run that could not write its exports fails before it spends
// its time on the feeds.
void check_output_folder(const std::string& out_dir) {
  try {
    std::filesystem::path probe;
    { const platform::UniqueFd file = platform::create_temp_file(out_dir, ".auto-export-", probe); }
    std::filesystem::remove(probe);
  } catch (const std::exception&) {
    // A failure to create or to remove the probe is rethrown with the original error nested under
    // a message that names the folder.
    std::throw_with_nested(std::runtime_error("cannot write to the output folder " + out_dir));
  }
}

// Splits on '\n' with no empty trailing piece: "a\nb\n" gives {"a","b"}, "a\n\nb" keeps the empty
// middle line, and an empty text gives no lines. A '\r' stays in its line.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

http::HeaderList auto_export_webhook_headers(const std::vector<std::string>& from_command_line,
                                             const std::optional<std::string>& from_environment) {
  http::HeaderList headers;
  if (from_environment) {
    // The label makes a bad line of the variable name the variable; command-line values get the
    // parser's default naming.
    headers = publish::parse_webhook_headers(lines_of(*from_environment),
                                             std::string(WEBHOOK_HEADERS_VARIABLE) + " line");
  }
  const http::HeaderList given = publish::parse_webhook_headers(from_command_line);
  // Appended after the environment's headers, so the order is environment first, then command
  // line. This function removes no repeated names.
  headers.insert(headers.end(), given.begin(), given.end());
  return headers;
}

std::string auto_export_articles_path(const AutoExport& command) {
  return fmt::format("{}/articles_{}d.csv", command.out_dir, command.days);
}

std::string auto_export_iocs_path(const AutoExport& command) {
  return fmt::format("{}/iocs_{}d.csv", command.out_dir, command.days);
}

void run_auto_export(const AutoExport& command, const std::string& db_path, db::Connection& conn,
                     UtcTime now, const EnvLookup& env, LineWriter& out, LineWriter& err) {
  const SkipReporter skips(err);
  if (!command.webhook_header.empty()) {
    skips.report("secret on the command line",
                 config::secret_warning("[auto-export]",
                                        "a --webhook-header value was given on the command line",
                                        WEBHOOK_HEADERS_VARIABLE));
  }
  std::optional<http::HeaderList> webhook_headers;
  // Headers are only parsed when a webhook URL is set, and before the folder check and the feed
  // fetch, so a bad header fails the run before any request.
  if (command.webhook_url) {
    const auto from_environment = env(std::string(WEBHOOK_HEADERS_VARIABLE).c_str());
    webhook_headers = auto_export_webhook_headers(command.webhook_header, from_environment);
  }

  check_output_folder(command.out_dir);
  auto client = std::make_shared<const http::Client>(feed_command_client_options(command.timeout));
  ingest_own_feeds(command, db_path, conn, client, now, {.progress = out, .skips = skips});
  // Retention runs after ingestion and before the exports, so the files are written from the
  // trimmed database.
  apply_retention(conn, now);

  // The same `now` as ingestion and retention; kRowLimit caps each CSV file and the webhook
  // document alike.
  const publish::ExportWindow window{
      .days = command.days, .include_junk = command.include_junk, .limit = kRowLimit, .now = now};
  const std::string articles_path = auto_export_articles_path(command);
  const std::string iocs_path = auto_export_iocs_path(command);
  publish::write_articles_csv(conn, articles_path, window);
  publish::write_iocs_csv(conn, iocs_path, window);
  out.line("[+] Wrote " + articles_path);
  out.line("[+] Wrote " + iocs_path);

  if (command.webhook_url) {
    // webhook_headers was filled above whenever webhook_url is set, so it can be dereferenced
    // here.
    push_to_webhook(conn, *client, *command.webhook_url, *webhook_headers, window, out);
  }
}

}  // namespace zelvo::cli
