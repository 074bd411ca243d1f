#pragma once
// Reading input files whole. Failures are std::system_error carrying the
// operating system's error, without the path (callers add context).

#include <filesystem>
#include <fstream>
#include <istream>
#include <string>
#include <string_view>

namespace zelvo {

// Opens a file for reading. A folder cannot be opened (EISDIR).
std::ifstream open_for_reading(const std::filesystem::path& path);

// Reads the rest of a stream; a failed read throws std::system_error (EIO).
std::string read_stream(std::istream& in);

// Reads a stream whole and checks that it is UTF-8 text.
std::string read_utf8_stream(std::istream& in);

// Opens and reads a file whole as UTF-8 text.
std::string read_utf8_file(const std::filesystem::path& path);

}  // namespace zelvo
