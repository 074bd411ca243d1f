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

// poppler reports its diagnostics through one process-wide hook; while a
// file is read the hook keeps the first of them, at all other times it drops
// them, so nothing reaches standard error.
std::mutex poppler_mutex;

void drop_message(const std::string&, void*) {}

void keep_first_message(const std::string& message, void* closure) {
  auto& first = *static_cast<std::string*>(closure);
  if (first.empty()) first = message;
}

class PopplerMessages {
 public:
  PopplerMessages() : lock_(poppler_mutex) {
    poppler::set_debug_error_function(keep_first_message, &first_);
  }
  ~PopplerMessages() { poppler::set_debug_error_function(drop_message, nullptr); }
  PopplerMessages(const PopplerMessages&) = delete;
  PopplerMessages& operator=(const PopplerMessages&) = delete;

  const std::string& first() const { return first_; }

 private:
  std::lock_guard<std::mutex> lock_;
  std::string first_;
};

std::unique_ptr<poppler::document> open_document(const std::filesystem::path& path,
                                                 const PopplerMessages& messages) {
  std::unique_ptr<poppler::document> document(poppler::document::load_from_file(path.string()));
  if (!document) {
    std::string reason = "the file is not a PDF document that can be read";
    if (!messages.first().empty()) reason += "; poppler: " + messages.first();
    throw std::runtime_error(reason);
  }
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
    PopplerMessages messages;
    const auto document = open_document(path, messages);
    const int pages = document->pages();
    for (int index = 0; index < pages; ++index) append_page_text(*document, index, text);
  }
  if (text::trim(text).empty()) throw std::runtime_error("the PDF document holds no text");
  if (text::is_valid_utf8(text)) return text;
  return text::to_valid_utf8(text);
}

std::string pdf_temp_file_name() { return "zelvo_cti_" + platform::random_uuid_v4() + ".pdf"; }

std::string pdf_bytes_to_text(std::string_view bytes) {
  const PdfTextExtractor extractor =
      with_context(PDF_EXTRACTION_FAILED, [] { return own_pdf_text_extractor(); });
  const std::filesystem::path folder =
      with_context("write temp pdf", [] { return std::filesystem::temp_directory_path(); });
  return pdf_bytes_to_text(bytes, extractor, folder);
}

std::string pdf_bytes_to_text(std::string_view bytes, const PdfTextExtractor& extractor,
                              const std::filesystem::path& temp_folder) {
  // The file has no name in the folder, so nothing is left there however
  // the run ends; the child reads it through its descriptor.
  const platform::UniqueFd file = with_context("write temp pdf", [&] {
    platform::UniqueFd fd = platform::open_unnamed_file(temp_folder, pdf_temp_file_name());
    platform::write_all(fd.get(), bytes.data(), bytes.size(),
                        "cannot write the report into " + temp_folder.string());
    return fd;
  });
  return with_context(PDF_EXTRACTION_FAILED,
                      [&] { return pdf_file_to_text_in_child(file.get(), extractor); });
}

}  // namespace zelvo::ingest
