#pragma once
// Giving memory that the program has freed back to the system. The C library
// keeps freed memory per thread for reuse; after a thread has built and
// dropped something large (a parsed page of many megabytes), that memory would
// stay counted against the process, once per thread that did so.

namespace zelvo::platform {

// Returns the free memory the C library holds back to the system where the C
// library offers a way to (glibc); elsewhere does nothing. Safe from any
// thread at any time; it costs a walk over the allocator's free lists.
void return_free_memory();

}  // namespace zelvo::platform
