/*
 * Wraps Winsock for the tests: handle() turns the portable Socket into a SOCKET, and results come
 * back as NO_SOCKET, a Transfer or a mask of READABLE, WRITABLE and BROKEN. Winsock is started by
 * the two functions that make loopback sockets, so one of them has to come before the other calls.
 * A listener goes through bound_loopback_socket(), listen_on() and accept_client(), in that order.
 * StopSignal builds a connected pair from the same pieces.
 */
#include "sockets.h"

#include <winsock2.h>
#include <windows.h>

namespace {

SOCKET handle(Socket socket) { return static_cast<SOCKET>(socket); }

void start_sockets()
{
    // The first caller runs WSAStartup as the static is initialised, even with several threads
    // arriving at once; later calls find it done.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}

// Sockets are inherited by child processes unless told otherwise, and a death test's
// child would keep a listener's port.
Socket not_inherited(SOCKET s)
{
    // Failure is mapped here, so that the result of ::socket or ::accept can be passed in
    // unchecked.
    if (s == INVALID_SOCKET) return NO_SOCKET;
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    return static_cast<Socket>(s);
}

// Windows has no per-call MSG_DONTWAIT: each call sets the mode it needs.
void set_blocking(Socket socket, bool blocking)
{
    u_long non_blocking = blocking ? 0 : 1;
    ioctlsocket(handle(socket), FIONBIO, &non_blocking);
}

Transfer transfer(int n)
{
    if (n > 0) return {Transfer::Kind::Moved, static_cast<std::size_t>(n)};
    if (n == 0) return {Transfer::Kind::Ended};
    // Read at once, since a later Winsock call may replace the error. A receive that runs into its
    // time-out gives WSAETIMEDOUT, which counts as Failed, not WouldBlock.
    int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK || error == WSAEINTR) return {Transfer::Kind::WouldBlock};
    return {Transfer::Kind::Failed};
}

sockaddr_in loopback(int port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<u_short>(port));
    return addr;
}

// Winsock takes lengths as int. A size of 3 GiB is cut to 1 GiB, so a caller must go on from the
// count moved, not from the size it asked for.
int chunk(std::size_t size) { return static_cast<int>(size > (1u << 30) ? (1u << 30) : size); }

}  // namespace

Socket bound_loopback_socket(int* port)
{
    start_sockets();
    Socket s = not_inherited(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    // Port 0 lets the system pick a free one; getsockname() then reads back which it was.
    sockaddr_in addr = loopback(0);
    ::bind(handle(s), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int len = sizeof addr;
    ::getsockname(handle(s), reinterpret_cast<sockaddr*>(&addr), &len);
    *port = ntohs(addr.sin_port);
    return s;
}

Socket connected_loopback_socket(int port)
{
    start_sockets();
    Socket s = not_inherited(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in addr = loopback(port);
    if (::connect(handle(s), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return s;
    ::closesocket(handle(s));
    return NO_SOCKET;
}

void listen_on(Socket socket, int backlog) { ::listen(handle(socket), backlog); }

Socket accept_client(Socket listener) { return not_inherited(::accept(handle(listener), nullptr, nullptr)); }

void shut_and_close(Socket socket)
{
    ::shutdown(handle(socket), SD_BOTH);
    ::closesocket(handle(socket));
}

void close_socket(Socket socket) { ::closesocket(handle(socket)); }

void set_receive_timeout(Socket socket, std::chrono::seconds limit)
{
    // Windows wants this option as a DWORD of milliseconds, not a timeval: 1 s becomes 1000, and 0
    // means no limit.
    DWORD ms = static_cast<DWORD>(std::chrono::milliseconds(limit).count());
    ::setsockopt(handle(socket), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
}

void set_abortive_close(Socket socket)
{
    // Lingering on with zero seconds: the next close drops unsent data and resets the connection
    // instead of ending it in order.
    linger abortive{1, 0};
    ::setsockopt(handle(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive), sizeof abortive);
}

Transfer receive(Socket socket, char* buffer, std::size_t size)
{
    set_blocking(socket, true);
    return transfer(::recv(handle(socket), buffer, chunk(size), 0));
}

Transfer receive_now(Socket socket, char* buffer, std::size_t size)
{
    set_blocking(socket, false);
    return transfer(::recv(handle(socket), buffer, chunk(size), 0));
}

Transfer send_now(Socket socket, const char* bytes, std::size_t size)
{
    set_blocking(socket, false);
    int n = ::send(handle(socket), bytes, chunk(size), 0);
    // transfer() reads 0 as the peer's end, which holds for receiving only; a send that moved
    // nothing has not ended the stream.
    return n == 0 ? Transfer{Transfer::Kind::WouldBlock} : transfer(n);
}

int wait_sockets(SocketWait* sockets, std::size_t count, int limit_ms)
{
    WSAPOLLFD fds[8];
    if (count > 8) return -1;
    for (std::size_t i = 0; i < count; ++i) {
        short events = static_cast<short>(((sockets[i].wanted & READABLE) ? POLLRDNORM : 0) |
                                          ((sockets[i].wanted & WRITABLE) ? POLLWRNORM : 0));
        fds[i] = {handle(sockets[i].socket), events, 0};
    }
    int n = WSAPoll(fds, static_cast<ULONG>(count), limit_ms);
    // On failure the `found` fields keep their old values; on a time-out n is 0 and they are all
    // cleared below.
    if (n < 0) return -1;
    for (std::size_t i = 0; i < count; ++i) {
        short r = fds[i].revents;
        // The peer's orderly end shows as a hang-up here, where POSIX shows it readable:
        // it is read as the end of the stream, after whatever came before it.
        sockets[i].found = static_cast<short>(((r & (POLLRDNORM | POLLHUP)) ? READABLE : 0) |
                                              ((r & POLLWRNORM) ? WRITABLE : 0) |
                                              ((r & (POLLERR | POLLNVAL)) ? BROKEN : 0));
    }
    return n;
}

StopSignal::StopSignal()
{
    int port = 0;
    Socket listener = bound_loopback_socket(&port);
    // Listening comes before connecting, and the backlog completes the connection before
    // accept_client() runs, so one thread can make both ends.
    listen_on(listener, 1);
    write_ = not_inherited(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in addr = loopback(port);
    ::connect(handle(write_), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    read_ = accept_client(listener);
    close_socket(listener);
}

StopSignal::~StopSignal()
{
    close_socket(read_);
    close_socket(write_);
}

// The byte keeps the read end readable until it is received.
void StopSignal::raise() { ::send(handle(write_), "x", 1, 0); }
