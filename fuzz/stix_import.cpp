// Fuzz target: the offline STIX bundle import, from the file to the rows.

#include "ingest/stix_import/stix_import.hpp"

#include <exception>
#include <sstream>

#include "fuzz_input.hpp"
#include "import_scratch.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static zelvo::fuzz::ImportScratch scratch;
  static std::ostringstream skipped;
  static const zelvo::SkipReporter skips(skipped);
  skipped.str({});
  const auto path = scratch.write("bundle.json", zelvo::fuzz::as_text(data, size));
  try {
    (void)zelvo::ingest::import_stix_bundle(scratch.connection(), path, "STIX Import",
                                            "file://local", "2024-05-01T10:00:00+00:00", skips);
  } catch (const std::exception& error) {
    // Only the documented refusals of an unreadable bundle; anything else
    // escaping the import is a fault.
    const std::string_view what = error.what();
    if (!what.starts_with("read STIX file") && !what.starts_with("parse STIX JSON") &&
        !what.starts_with("Not a STIX bundle")) {
      __builtin_trap();
    }
  }
  return 0;
}
