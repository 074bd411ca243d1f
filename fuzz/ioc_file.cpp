// Fuzz target: the IOC-file import (plain lists and CSV rows), from the file
// to the rows.

#include <exception>
#include <sstream>

#include "fuzz_input.hpp"
#include "import_scratch.hpp"
#include "ingest/ioc_file/ioc_file_import.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static zelvo::fuzz::ImportScratch scratch;
  static std::ostringstream skipped;
  static const zelvo::SkipReporter skips(skipped);
  skipped.str({});
  const auto path = scratch.write("indicators.txt", zelvo::fuzz::as_text(data, size));
  try {
    (void)zelvo::ingest::import_ioc_file(scratch.connection(), path, "IOC Import", "file://local",
                                         "2024-05-01T10:00:00+00:00", skips);
  } catch (const std::exception& error) {
    // Only the documented refusal of a file that is not UTF-8 text; anything
    // else escaping the import is a fault.
    if (!std::string_view(error.what()).starts_with("read IOC file")) __builtin_trap();
  }
  return 0;
}
