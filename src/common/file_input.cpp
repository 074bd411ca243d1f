/*
 * Opens and reads whole files or streams as bytes, and can insist that the result is valid UTF-8.
 * read_utf8_file chains the steps. open_for_reading rejects directories and turns an open failure
 * into a std::system_error from errno. read_stream copies everything and fails only when the
 * stream went bad. is_valid_utf8 then walks the text with ICU's U8_NEXT.
 */
#include "common/file_input.hpp"

#include <unicode/utf8.h>

#include <cerrno>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace zelvo {
namespace {

[[noreturn]] void throw_errno(int code) {
  // A failed open that left errno at 0 still reports an error, as EIO.
  throw std::system_error(code != 0 ? code : EIO, std::generic_category());
}

bool is_valid_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  if (text.size() != static_cast<std::size_t>(length)) return false;
  int32_t offset = 0;
  while (offset < length) {
    UChar32 c;
    U8_NEXT(bytes, offset, length, c);
    if (c < 0) return false;
  }
  return true;
}

}  // namespace

std::ifstream open_for_reading(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw_errno(EISDIR);
  errno = 0;
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open()) throw_errno(errno);
  return file;
}

std::string read_stream(std::istream& in) {
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw_errno(EIO);
  return text;
}

std::string read_utf8_stream(std::istream& in) {
  std::string text = read_stream(in);
  if (!is_valid_utf8(text)) throw std::runtime_error("stream did not contain valid UTF-8");
  return text;
}

std::string read_utf8_file(const std::filesystem::path& path) {
  std::ifstream file = open_for_reading(path);
  return read_utf8_stream(file);
}

}  // namespace zelvo
