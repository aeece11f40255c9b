#include "system.h"

#include <condition_variable>
#include <mutex>

#include <winsock2.h>
#include <windows.h>

namespace {

std::mutex mutex;
std::condition_variable changed;
bool stop_asked = false;

void ask_stop()
{
    std::lock_guard lock(mutex);
    stop_asked = true;
    changed.notify_all();
}

// Runs on a thread of its own that the system starts for each event.
BOOL WINAPI on_console_event(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        ask_stop();
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // The system ends the process once this returns: it waits here while the node
        // stops in order, and main's return ends it (Windows allows a few seconds).
        ask_stop();
        Sleep(INFINITE);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

void take_stop_requests() { SetConsoleCtrlHandler(on_console_event, TRUE); }

void wait_for_stop_request()
{
    std::unique_lock lock(mutex);
    changed.wait(lock, [] { return stop_asked; });
}

void end_stop_wait() { ask_stop(); }

void set_listener_options(std::intptr_t socket)
{
    // On Windows SO_REUSEADDR would let another program bind the node's port while it
    // listens; this keeps the port to the node alone.
    BOOL yes = TRUE;
    setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
               sizeof(yes));
}

long open_hold_file(const std::string& path, std::string& error)
{
    std::wstring wide(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = "error " + std::to_string(GetLastError());
        return -1;
    }
    return static_cast<long>(reinterpret_cast<std::intptr_t>(file));
}

void wait_until_unheld(long file)
{
    // The first byte, which each launcher locks shared.
    OVERLAPPED first_byte{};
    LockFileEx(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(file)), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0,
               &first_byte);
}
