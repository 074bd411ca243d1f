#pragma once
// The descriptors a program was given by whoever started it: standard input,
// output and error and any other the caller opened ("3>file"). A program
// records them first thing in main, before it opens anything of its own, so
// that an output named "/dev/fd/N" or "/proc/self/fd/N" reaches only a
// descriptor its caller meant: never the program's own database, its journal
// or a connection.
//
//   int main(...) { zelvo::platform::begin_program(); ... }   // records them
//   if (!platform::was_given_descriptor(3)) ... refuse "/dev/fd/3" ...
//
// Before anything was recorded only standard input, output and error count
// as given.

#include <sys/stat.h>

#include <vector>

namespace zelvo::platform {

// Records the descriptors open now as the ones the program was given,
// replacing an earlier record.
void record_given_descriptors();

// Whether `fd` was open when the descriptors were recorded.
bool was_given_descriptor(int fd);

// The descriptors open now that refer to the same file as `file` (the same
// device and inode), in ascending order.
std::vector<int> descriptors_of(const struct stat& file);

}  // namespace zelvo::platform
