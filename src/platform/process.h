#pragma once

// Processes and their console: the launcher's questions to the operating system (where
// its programs and its log are, a lock held for as long as it lives, child processes),
// and the console's title, which the wallet sets too. The build links
// process_posix.cpp or process_windows.cpp.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// The console window Windows opens with the wallet (or its launcher): named apart from
// the wallet's own window, which users and tests find by its title alone.
inline constexpr char CONSOLE_TITLE[] = "ZELK Wallet (console)";

// Gives the console window that came with the program alone (Windows opens one for a
// console program started from Explorer) this title; a console the program shares with
// the shell that started it keeps the shell's. A terminal's title is the terminal's own.
void title_own_console(const char* title);

// The program `name` in this program's own folder (".exe" added on Windows).
std::string program_beside_self(const char* name);

// This user's folder for the launcher's log and lock, made if missing, with the path's
// separator at its end; empty with `error` set when there is none.
std::string user_state_folder(std::string& error);

// The file `path` opened for appending (made if missing, and started afresh when larger
// than `limit` bytes), kept from child processes unless handed to one; null if it
// cannot be opened.
std::FILE* open_log_file(const std::string& path, long limit);

// Takes a shared lock on the file `path` (made if missing), held until this process
// ends; false with `error` set when it cannot.
bool hold_shared_lock(const std::string& path, std::string& error);

struct ChildOptions {
    // Ends when this process ends, however it ends; else it may outlive it.
    bool dies_with_us = false;
    // Its standard output comes to us through a pipe (read_child_line), its standard
    // error goes to this file, and it has no console or terminal of ours. Otherwise it
    // shares our standard streams and console.
    bool apart = false;
    std::FILE* error_to = nullptr;
};

struct ChildProcess {
    std::intptr_t process = 0;     // the process id, or its handle
    std::intptr_t output = -1;     // the read end of its standard output, when apart
};

struct ChildEnd {
    bool exited = false;  // with `code` its exit status; else ended by the signal `code`
    int code = 0;
};

std::optional<ChildProcess> start_child(const std::string& program, const std::vector<std::string>& arguments,
                                        const ChildOptions& options, std::string& error);

// The first line the child writes to its standard output, without its line end, or
// nothing if the output ended first; the pipe is closed after it either way.
std::optional<std::string> read_child_line(ChildProcess& child);

// Blocks until the child has ended.
ChildEnd wait_child(const ChildProcess& child);

// Ends the child at once.
void kill_child(const ChildProcess& child);

// "exit status 1", "signal 11 (Segmentation fault)", "exit code 0xC0000005".
std::string describe_end(const ChildEnd& end);
