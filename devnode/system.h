#pragma once

// What the node asks of the operating system, one file for each kind of system:
// system_posix.cpp or system_windows.cpp, chosen in CMakeLists.txt.

#include <cstdint>
#include <string>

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

// A node that serves while others want it: they hold a shared lock on a file, and the
// node waits for the exclusive one, which it gets once the last of them has let go or
// ended, however it ended (the system releases the locks of a process that dies).
// Opens (or makes) the lock file; -1 with `error` set when it cannot.
long open_hold_file(const std::string& path, std::string& error);
// Blocks until no other process holds a lock on the file.
void wait_until_unheld(long file);
