#pragma once

// What the node asks of the operating system, one file for each kind of system:
// system_posix.cpp or system_windows.cpp, chosen in CMakeLists.txt.

#include <cstdint>

// Takes the requests to stop from their default handling, which would end the process
// at once: Ctrl-C and SIGTERM on POSIX; Ctrl-C, Ctrl-Break and the console's closing
// (or the session's end) on Windows. Called before any thread starts.
void take_stop_requests();
// Blocks until a request to stop comes, or end_stop_wait() is called.
void wait_for_stop_request();
void end_stop_wait();

// The listening socket's options: one node to a port, and a restart not held up by
// the last run's connections.
void set_listener_options(std::intptr_t socket);
