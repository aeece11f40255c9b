#pragma once

// The test servers' sockets, one file for each kind of system: sockets_posix.cpp or
// sockets_windows.cpp. Every socket is on 127.0.0.1; nothing here blocks unless it says so.

#include <chrono>
#include <cstddef>
#include <cstdint>

// A file descriptor, or a Windows SOCKET (which fits an intptr_t).
using Socket = std::intptr_t;
inline constexpr Socket NO_SOCKET = -1;

// A stream socket bound to 127.0.0.1 on a free port, which it stores in `port`.
Socket bound_loopback_socket(int* port);
// A stream socket connected to 127.0.0.1:port, blocking; NO_SOCKET when refused.
Socket connected_loopback_socket(int port);
void listen_on(Socket socket, int backlog);
// Blocks until a client connects; NO_SOCKET once the listener is shut or closed.
Socket accept_client(Socket listener);
// Wakes a thread blocked on the socket (in accept or recv), then closes it.
void shut_and_close(Socket socket);
void close_socket(Socket socket);

// A blocking recv gives up after `limit`.
void set_receive_timeout(Socket socket, std::chrono::seconds limit);
// The next close sends a TCP reset instead of an orderly end.
void set_abortive_close(Socket socket);

struct Transfer {
    enum class Kind { Moved, WouldBlock, Ended, Failed } kind;
    std::size_t bytes = 0;
};
// Blocking: waits for data or the end of the stream.
Transfer receive(Socket socket, char* buffer, std::size_t size);
// What has arrived, without waiting for more.
Transfer receive_now(Socket socket, char* buffer, std::size_t size);
// What fits in the send buffer, without waiting; a peer that has gone raises no signal.
Transfer send_now(Socket socket, const char* bytes, std::size_t size);

// What a wait asks of a socket and what it found.
enum : short { READABLE = 1, WRITABLE = 2, BROKEN = 4 };
struct SocketWait {
    Socket socket;
    short wanted;
    short found = 0;  // READABLE, WRITABLE and BROKEN (an error or a hang-up)
};
// Waits until one of the sockets is ready or `limit_ms` (-1: no end) passes; the number
// ready, 0 on a time-out or an interrupted wait, -1 on failure.
int wait_sockets(SocketWait* sockets, std::size_t count, int limit_ms);

// A signal that a wait on its socket wakes on: a pipe on POSIX, a connected loopback
// pair on Windows (where a wait takes only sockets).
class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void raise();
    // Readable once raised.
    Socket socket() const { return read_; }

private:
    Socket read_ = NO_SOCKET;
    Socket write_ = NO_SOCKET;
};
