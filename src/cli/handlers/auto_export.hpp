#pragma once
// The handler of `auto-export`, the unattended collect-and-publish run:
// ingest the feeds of its own --feeds file, apply retention, write the
// article and IOC files of the day window, and, with --webhook-url, push the
// window's IP address and digest indicators to the webhook.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_model.hpp"
#include "common/core/environment.hpp"
#include "common/core/line_writer.hpp"
#include "common/db/database.hpp"
#include "common/http/http_client.hpp"
#include "common/time/time_text.hpp"

namespace zelvo::cli {

// Webhook headers kept out of the process list: one "Name: value" per line.
inline constexpr std::string_view WEBHOOK_HEADERS_VARIABLE = "ZELVO_WEBHOOK_HEADERS";

// Runs the stages in order; the first failure ends the run with its error
// and leaves the earlier stages done. Before any request, the
// --webhook-header values of a run with --webhook-url are checked (a value
// without ':' adds nothing; one with an unusable name or value is an error),
// with those of ZELVO_WEBHOOK_HEADERS first. A --webhook-header value given
// at all prints one warning on standard error, as it shows in every process
// list.
// ZELVO_WEBHOOK_HEADERS is read through `env`.
// The feeds go into `db_path` with the run's own client (the feed commands'
// user agent, --timeout per request), which also sends the webhook POST,
// without following redirects. Prints "[+] Wrote <file>" for both files once
// both are written, and "[+] Webhook push ok -> <url>" (without any user
// name or password of the URL) after a 2xx answer.
void run_auto_export(const AutoExport& command, const std::string& db_path, db::Connection& conn,
                     UtcTime now, LineWriter& out, const EnvLookup& env = process_env);

// The request headers of the push: those of `from_environment` (the text of
// ZELVO_WEBHOOK_HEADERS, one per line), then those given on the command line,
// each read as parse_webhook_headers reads them; an unusable line of the
// variable is named as "ZELVO_WEBHOOK_HEADERS line number N".
http::HeaderList auto_export_webhook_headers(const std::vector<std::string>& from_command_line,
                                             const std::optional<std::string>& from_environment);

// "<out_dir>/articles_<days>d.csv" and "<out_dir>/iocs_<days>d.csv": always
// joined with "/", the folder text used as written.
std::string auto_export_articles_path(const AutoExport& command);
std::string auto_export_iocs_path(const AutoExport& command);

}  // namespace zelvo::cli
