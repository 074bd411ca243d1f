#include "common/text/file_input.hpp"

#include <cerrno>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "common/text/utf8.hpp"

namespace zelvo {
namespace {

[[noreturn]] void throw_errno(int code) {
  throw std::system_error(code != 0 ? code : EIO, std::generic_category());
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
  std::string content = read_stream(in);
  if (!text::is_valid_utf8(content)) throw std::runtime_error("stream did not contain valid UTF-8");
  return content;
}

std::string read_utf8_file(const std::filesystem::path& path) {
  std::ifstream file = open_for_reading(path);
  return read_utf8_stream(file);
}

}  // namespace zelvo
