/*
 * Runs the chosen subcommand: dispatch visits the CliCommand in the run context, and the
 * Dispatcher overload for the held alternative calls its handler. Each overload picks what its
 * handler needs from RunContext, such as the open connection, the database path or the HTTP
 * client. Where a handler takes them, it also adds the current time, the process environment or
 * the console writers. Handler exceptions are not caught here and reach dispatch's caller.
 */
#include "cli/dispatch.hpp"

#include <chrono>
#include <variant>

#include "cli/handlers/artifact_commands.hpp"
#include "cli/handlers/auto_export.hpp"
#include "cli/handlers/enrich_commands.hpp"
#include "cli/handlers/export_commands.hpp"
#include "cli/handlers/extraction_commands.hpp"
#include "cli/handlers/feed_commands.hpp"
#include "cli/handlers/import_commands.hpp"
#include "cli/handlers/ingest_pdf_url.hpp"
#include "cli/handlers/ingest_single.hpp"
#include "cli/handlers/ingest_single_feed.hpp"
#include "cli/handlers/ioc_list_commands.hpp"
#include "cli/handlers/summary_commands.hpp"
#include "cli/handlers/taxii_ingest.hpp"
#include "cli/handlers/taxii_serve.hpp"
#include "cli/handlers/twitter_commands.hpp"
#include "cli/retention.hpp"
#include "common/core/errors.hpp"
#include "common/core/line_writer.hpp"
#include "common/time/time_text.hpp"
#include "publish/reports/list_items.hpp"
#include "publish/reports/print_stats.hpp"

namespace zelvo::cli {
namespace {

// One overload per subcommand struct: its handler, with the run's context,
// clock and console writers. A subcommand without one does not compile.
struct Dispatcher {
  // A reference: the Dispatcher lives only for the std::visit call and must not outlive the
  // RunContext it was built from.
  RunContext& ctx;
  // Dispatcher{ctx} initializes only ctx, so out and err take these default member initializers
  // and every handler shares the same two writers.
  LineWriter& out = LineWriter::standard_output();
  LineWriter& err = LineWriter::standard_error();

  // utc_now() is evaluated in each call, so a handler sees the time at which dispatch reached it.
  void operator()(const Ingest& c) { run_ingest(c, ctx, utc_now(), out, err); }
  void operator()(const IngestYesterdayOnly&) {
    run_ingest_yesterday_only(ctx, utc_now(), out, err);
  }
  void operator()(const List& c) {
    publish::list_items(ctx.conn, c.limit, c.include_junk, utc_now(), out);
  }
  void operator()(const Stats& c) {
    publish::print_stats(ctx.conn, c.days, c.include_junk, utc_now(), out);
  }
  // Retain gets std::chrono::system_clock::now() directly instead of utc_now().
  void operator()(const Retain&) { apply_retention(ctx.conn, std::chrono::system_clock::now()); }
  void operator()(const ResetDb&) { run_reset_db(ctx.conn, out); }
  void operator()(const AddArtifact& c) { run_add_artifact(ctx.conn, c, out); }
  void operator()(const ListArtifacts& c) { run_list_artifacts(ctx.conn, c, out); }
  void operator()(const ExportArtifacts& c) { run_export_artifacts(ctx.conn, c, out); }
  void operator()(const Export& c) { run_export(ctx.conn, c, utc_now(), out); }
  void operator()(const ExportIocs& c) { run_export_iocs(ctx.conn, c, utc_now(), out); }
  void operator()(const ExportStix& c) { run_export_stix(ctx.conn, c, out); }
  void operator()(const ExportIocsCsv& c) { run_export_iocs_csv(ctx.conn, c, out); }
  void operator()(const AutoExport& c) {
    // Only auto-export, the two Twitter commands, taxii-ingest and taxii-serve receive
    // process_env, and auto-export alone gets both the database path and the open connection.
    run_auto_export(c, ctx.db_path, ctx.conn, utc_now(), process_env, out, err);
  }
  void operator()(const IngestSingleFeed& c) {
    // Dereferences ctx.http_client, so it must be set before ingest-single-feed or ingest-single
    // is dispatched.
    run_ingest_single_feed(c, ctx.db_path, *ctx.http_client, out, err);
  }
  void operator()(const IngestSingle& c) {
    run_ingest_single(c, ctx.db_path, *ctx.http_client, out);
  }
  void operator()(const IngestPdfUrl& c) { run_ingest_pdf_url(c, ctx.db_path, out); }
  void operator()(const AddTag& c) { run_add_tag(ctx.conn, c, out); }
  void operator()(const ListTags& c) { run_list_tags(ctx.conn, c, out); }
  void operator()(const FindByTag& c) { run_find_by_tag(ctx.conn, c, utc_now(), out); }
  void operator()(const BackfillTags& c) { run_backfill_tags(ctx.conn, c, utc_now(), out); }
  void operator()(const UpdateTechniques& c) { run_update_techniques(ctx.conn, c, out); }
  void operator()(const IngestOther& c) { run_ingest_other(ctx.conn, c, utc_now(), out); }
  void operator()(const ExtractIocsFromRules&) {
    run_extract_iocs_from_rules(ctx.conn, utc_now(), out);
  }
  void operator()(const IngestTwitter& c) {
    run_ingest_twitter(c, ctx.db_path, process_env, out, err);
  }
  void operator()(const IngestTwitterUsers& c) {
    run_ingest_twitter_users(c, ctx.db_path, process_env, out, err);
  }
  void operator()(const SummarizeBatch&) { run_summarize_batch(ctx.conn, out); }
  // summarize-one gets the database path and only the id from its struct, not the whole struct.
  void operator()(const SummarizeOne& c) { run_summarize_one(ctx.db_path, c.id, out); }
  void operator()(const EnrichIocs&) { run_enrich_iocs(ctx.conn, out, err); }
  // The two TAXII handlers receive no RunContext member at all, and taxii-serve is passed only its
  // nested args.
  void operator()(const TaxiiIngest& c) { run_taxii_ingest(c, process_env, out, err); }
  void operator()(const TaxiiServe& c) { run_taxii_serve(c.args, process_env, out, err); }
  void operator()(const IngestStix& c) { run_ingest_stix(ctx.conn, c, utc_now(), out); }
  // ioc-add and ioc-import write through err only and are given no out writer.
  void operator()(const IocAdd& c) { run_ioc_add(ctx.conn, c, utc_now(), err); }
  void operator()(const IocImport& c) { run_ioc_import(ctx.conn, c, utc_now(), err); }
  void operator()(const BulkImportIocs& c) { run_bulk_import_iocs(ctx.conn, c, utc_now(), out); }
};

}  // namespace

// std::visit calls the overload for the alternative that ctx.cli.command holds; for a
// default-constructed Cli that alternative is Ingest.
void dispatch(RunContext& ctx) { std::visit(Dispatcher{ctx}, ctx.cli.command); }

}  // namespace zelvo::cli
