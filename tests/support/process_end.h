#pragma once

// Ending a test's own process at once, one file for each kind of system:
// process_end_posix.cpp or process_end_windows.cpp.

// Flushes the C streams and ends the process with `status`, running no exit handler, no
// static destructor and no library's detach: threads still blocked in a socket or inside
// the HTTP library may hold what those would wait for.
[[noreturn]] void end_process_now(int status);
