#pragma once
// The memory allocator's settings for a program run. With glibc's defaults a
// block above 128 KiB (at most 32 MiB once its dynamic threshold has grown) is
// mapped for its one use and unmapped when freed, and free memory at the top
// of the heap goes back to the system, so a fresh process (every command-line
// run) faults in the pages of its large buffers (page texts, parsed feeds,
// search windows) again on every use. The run settings keep blocks up to
// 32 MiB in the heap for reuse and give memory back only once 256 MiB lie
// free at its top.

namespace zelvo::platform {

// Applies the run settings; call once at start-up, before other threads
// start. True when the allocator took both; false where there is nothing to
// set (another C library, or a sanitizer owning malloc).
bool apply_run_allocator_settings();

// Gives the free memory the allocator holds, in every thread's pool, back to
// the system (glibc's malloc_trim); elsewhere does nothing. For a thread that
// has just built and dropped something large (a parsed page of many
// megabytes), whose pool would otherwise keep that peak. Safe from any thread.
void return_free_memory();

}  // namespace zelvo::platform
