#include "support/pdf_writer.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace zelvo::test {
namespace {

constexpr int kFontSize = 10;
constexpr int kLeading = 12;
constexpr int kLeft = 50;
constexpr int kTop = 750;

std::string pdf_string(const std::string& line) {
  std::string escaped = "(";
  for (const char c : line) {
    if (c == '(' || c == ')' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped + ")";
}

std::string content_stream(const PdfPage& page) {
  if (page.empty()) return {};
  std::string content =
      fmt::format("BT /F1 {} Tf {} TL {} {} Td\n", kFontSize, kLeading, kLeft, kTop);
  for (std::size_t i = 0; i < page.size(); ++i) {
    if (i > 0) content += "T* ";
    content += pdf_string(page[i]) + " Tj\n";
  }
  return content + "ET\n";
}

// Objects 1 to n written in order, with the offset of each noted.
class PdfFile {
 public:
  PdfFile() : text_("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n") {}

  void add_object(const std::string& body) {
    offsets_.push_back(text_.size());
    text_ += fmt::format("{} 0 obj\n{}\nendobj\n", offsets_.size(), body);
  }

  std::string finish() {
    const std::size_t xref = text_.size();
    text_ += fmt::format("xref\n0 {}\n0000000000 65535 f \n", offsets_.size() + 1);
    for (const std::size_t offset : offsets_) text_ += fmt::format("{:010} 00000 n \n", offset);
    text_ += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n",
                         offsets_.size() + 1, xref);
    return std::move(text_);
  }

 private:
  std::string text_;
  std::vector<std::size_t> offsets_;
};

}  // namespace

std::string text_pdf(const std::vector<PdfPage>& pages) {
  // 1 catalog, 2 page tree, 3 font, then a page and its content per page.
  std::string kids;
  for (std::size_t i = 0; i < pages.size(); ++i) kids += fmt::format("{} 0 R ", 4 + 2 * i);
  PdfFile file;
  file.add_object("<< /Type /Catalog /Pages 2 0 R >>");
  file.add_object(fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages.size()));
  file.add_object(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  for (std::size_t i = 0; i < pages.size(); ++i) {
    file.add_object(
        fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                    "/Resources << /Font << /F1 3 0 R >> >> /Contents {} 0 R >>",
                    5 + 2 * i));
    const std::string content = content_stream(pages[i]);
    file.add_object(fmt::format("<< /Length {} >>\nstream\n{}endstream", content.size(), content));
  }
  return file.finish();
}

}  // namespace zelvo::test
