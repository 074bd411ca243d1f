#include "ingest/pdf/pdf_text.hpp"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <memory>
#include <mutex>
#include <stdexcept>

#include "common/core/errors.hpp"
#include "common/platform/posix_file.hpp"
#include "common/platform/random_id.hpp"
#include "common/text/text.hpp"
#include "common/text/utf8.hpp"

namespace zelvo::ingest {
namespace {

// poppler reports its diagnostics through one process-wide hook, which
// drops them: nothing of the library's own wording reaches standard error
// or an error message (a reader is told what is wrong with the report, not
// what poppler's parser met inside it).
std::mutex poppler_mutex;

void drop_message(const std::string&, void*) {}

class SilencedPoppler {
 public:
  SilencedPoppler() : lock_(poppler_mutex) {
    poppler::set_debug_error_function(drop_message, nullptr);
  }
  SilencedPoppler(const SilencedPoppler&) = delete;
  SilencedPoppler& operator=(const SilencedPoppler&) = delete;

 private:
  std::lock_guard<std::mutex> lock_;
};

std::unique_ptr<poppler::document> open_document(const std::filesystem::path& path) {
  std::unique_ptr<poppler::document> document(poppler::document::load_from_file(path.string()));
  if (!document) throw std::runtime_error("the file is not a PDF document that can be read");
  if (document->is_locked()) throw std::runtime_error("the PDF document needs a password");
  return document;
}

void append_page_text(const poppler::document& document, int index, std::string& text) {
  const std::unique_ptr<poppler::page> page(document.create_page(index));
  if (!page) return;
  const poppler::byte_array utf8 =
      page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
  // poppler closes every page with blank lines and a form feed.
  const std::string_view page_text = text::trim_end(std::string_view(utf8.data(), utf8.size()));
  if (page_text.empty()) return;
  text += page_text;
  text += '\n';
}

}  // namespace

std::string pdf_file_to_text(const std::filesystem::path& path) {
  std::string text;
  {
    const SilencedPoppler silenced;
    const auto document = open_document(path);
    const int pages = document->pages();
    for (int index = 0; index < pages; ++index) append_page_text(*document, index, text);
  }
  if (text::trim(text).empty()) throw std::runtime_error("the PDF document holds no text");
  if (text::is_valid_utf8(text)) return text;
  return text::to_valid_utf8(text);
}

std::string pdf_temp_file_name() { return "zelvo_cti_" + platform::random_uuid_v4() + ".pdf"; }

std::string pdf_extraction_failure(std::string_view report) {
  std::string text(PDF_EXTRACTION_FAILED);
  if (!report.empty()) text += " for " + std::string(report);
  return text;
}

std::string pdf_bytes_to_text(std::string_view bytes, std::string_view report) {
  const PdfTextExtractor extractor =
      with_context(pdf_extraction_failure(report), [] { return own_pdf_text_extractor(); });
  const std::filesystem::path folder =
      with_context("write temp pdf", [] { return std::filesystem::temp_directory_path(); });
  return pdf_bytes_to_text(bytes, extractor, folder, report);
}

std::string pdf_bytes_to_text(std::string_view bytes, const PdfTextExtractor& extractor,
                              const std::filesystem::path& temp_folder, std::string_view report) {
  // The file has no name in the folder, so nothing is left there however
  // the run ends; the child reads it through its descriptor.
  const platform::UniqueFd file = with_context("write temp pdf", [&] {
    platform::UniqueFd fd = platform::open_unnamed_file(temp_folder, pdf_temp_file_name());
    platform::write_all(fd.get(), bytes.data(), bytes.size(),
                        "cannot write the report into " + temp_folder.string());
    return fd;
  });
  return with_context(pdf_extraction_failure(report),
                      [&] { return pdf_file_to_text_in_child(file.get(), extractor); });
}

}  // namespace zelvo::ingest
