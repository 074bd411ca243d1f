#pragma once
// The plain text of PDF reports, read with poppler.

#include <filesystem>
#include <string>
#include <string_view>

#include "ingest/pdf/pdf_text_child.hpp"

namespace zelvo::ingest {

// The context of every failure to get text out of a report.
inline constexpr std::string_view PDF_EXTRACTION_FAILED = "PDF text extraction failed";

// PDF_EXTRACTION_FAILED, followed by " for " and `report` (what names the
// report to a reader: its URL) when that is not empty.
std::string pdf_extraction_failure(std::string_view report);

// The text of every page of the PDF file at `path`, in page order and in
// reading order within a page, each page's text ending with one line break
// (a blank page gives nothing), as valid UTF-8. Throws std::runtime_error
// when poppler cannot open the file, when the file needs a password, and
// when no page holds any text. poppler's own diagnostics are neither printed
// nor part of the error.
std::string pdf_file_to_text(const std::filesystem::path& path);

// "zelvo_cti_" followed by a fresh random version 4 UUID and ".pdf".
std::string pdf_temp_file_name();

// Writes `bytes` to a new file in `temp_folder` (the system's temporary
// folder by default) and reads its text through `extractor` (the running
// program by default) in a child process under its budget, given the file
// as its standard input. The file never has a name in the folder (where the
// file system cannot do without one, pdf_temp_file_name(), created
// exclusively with mode 0600 and removed as soon as it is open), so nothing
// of it is left however the run ends, SIGKILL included. Throws "write temp
// pdf" over the file-system error, or pdf_extraction_failure(report) over
// the reason the text could not be read (the budget's end included).
std::string pdf_bytes_to_text(std::string_view bytes, std::string_view report);
std::string pdf_bytes_to_text(std::string_view bytes, const PdfTextExtractor& extractor,
                              const std::filesystem::path& temp_folder,
                              std::string_view report = {});

}  // namespace zelvo::ingest
