#include "support/pdf_writer.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <cstddef>
#include <stdexcept>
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

// Raw deflate of `bytes`, ended with a full flush so that the output stands
// on its own: it refers to nothing before it, so copies of it can follow one
// another.
std::string deflate_flushed(z_stream& stream, const std::string& bytes, int flush) {
  std::string out;
  std::string buffer(1 << 16, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  do {
    stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
    stream.avail_out = static_cast<uInt>(buffer.size());
    deflate(&stream, flush);
    out.append(buffer.data(), buffer.size() - stream.avail_out);
  } while (stream.avail_out == 0);
  return out;
}

// A zlib stream of `head`, then `filler` repeated to about `total` bytes,
// then `tail`: the compressed form of one 1 MiB block of filler is made once
// and copied, with the checksum combined, so nothing of the size of the
// unpacked text is ever made.
std::string zlib_repeated(const std::string& head, const std::string& filler, std::size_t total,
                          const std::string& tail) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  std::string block;
  while (block.size() + filler.size() <= (std::size_t{1} << 20)) block += filler;
  std::string out = "\x78\xda";  // zlib header: deflate, 32 KiB window, best compression
  out += deflate_flushed(stream, head, Z_FULL_FLUSH);
  const std::string packed_block = deflate_flushed(stream, block, Z_FULL_FLUSH);
  uLong checksum = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(head.data()),
                           static_cast<uInt>(head.size()));
  const uLong block_checksum =
      adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(block.data()),
              static_cast<uInt>(block.size()));
  for (std::size_t written = head.size(); written + block.size() <= total;
       written += block.size()) {
    out += packed_block;
    checksum = adler32_combine(checksum, block_checksum, static_cast<z_off_t>(block.size()));
  }
  out += deflate_flushed(stream, tail, Z_FINISH);
  deflateEnd(&stream);
  checksum = adler32(checksum, reinterpret_cast<const Bytef*>(tail.data()),
                     static_cast<uInt>(tail.size()));
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((checksum >> shift) & 0xff);
  return out;
}

}  // namespace

std::string text_operator_bomb(std::size_t operator_bytes) {
  const std::string content = zlib_repeated(
      "BT /F1 10 Tf 50 750 Td (x) Tj\n", "0 0 Td 0 0 Td 0 0 Td 0 0 Td\n", operator_bytes, "ET\n");
  PdfFile file;
  file.add_object("<< /Type /Catalog /Pages 2 0 R >>");
  file.add_object("<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
  file.add_object(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  file.add_object(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
      "/Resources << /Font << /F1 3 0 R >> >> /Contents 5 0 R >>");
  file.add_object(fmt::format("<< /Length {} /Filter /FlateDecode >>\nstream\n", content.size()) +
                  content + "\nendstream");
  return file.finish();
}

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
