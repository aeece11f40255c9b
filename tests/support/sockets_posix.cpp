/*
 * Wraps the system's socket calls behind integer handles and reduces their results to a few
 * outcomes. Receives and sends share one helper that reads errno. Non-blocking behaviour is asked
 * for by a flag on each call, so the descriptor itself stays blocking. A caller told WouldBlock
 * can wait in the poll wrapper, whose set may also hold the stop signal's read end.
 */
#include "sockets.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

int fd(Socket socket) { return static_cast<int>(socket); }

// Must run straight after the call that gave `n`, before anything else can change errno. An
// interrupted call counts as WouldBlock, as does a blocking recv that outlasts its receive
// timeout.
Transfer transfer(ssize_t n)
{
    if (n > 0) return {Transfer::Kind::Moved, static_cast<std::size_t>(n)};
    if (n == 0) return {Transfer::Kind::Ended};
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return {Transfer::Kind::WouldBlock};
    return {Transfer::Kind::Failed};
}

}  // namespace

Socket bound_loopback_socket(int* port)
{
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port at bind; getsockname then reads the choice back.
    addr.sin_port = 0;
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    *port = ntohs(addr.sin_port);
    return s;
}

Socket connected_loopback_socket(int port)
{
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return s;
    ::close(s);
    return NO_SOCKET;
}

void listen_on(Socket socket, int backlog) { ::listen(fd(socket), backlog); }

Socket accept_client(Socket listener)
{
    int client = ::accept4(fd(listener), nullptr, nullptr, SOCK_CLOEXEC);
    return client < 0 ? NO_SOCKET : client;
}

void shut_and_close(Socket socket)
{
    ::shutdown(fd(socket), SHUT_RDWR);
    ::close(fd(socket));
}

void close_socket(Socket socket) { ::close(fd(socket)); }

void set_receive_timeout(Socket socket, std::chrono::seconds limit)
{
    timeval wait{static_cast<time_t>(limit.count()), 0};
    ::setsockopt(fd(socket), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
}

void set_abortive_close(Socket socket)
{
    // Linger on with zero seconds: close drops unsent data and resets.
    linger abortive{1, 0};
    ::setsockopt(fd(socket), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
}

Transfer receive(Socket socket, char* buffer, std::size_t size) { return transfer(::recv(fd(socket), buffer, size, 0)); }

Transfer receive_now(Socket socket, char* buffer, std::size_t size)
{
    return transfer(::recv(fd(socket), buffer, size, MSG_DONTWAIT));
}

Transfer send_now(Socket socket, const char* bytes, std::size_t size)
{
    ssize_t n = ::send(fd(socket), bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    // Zero from send is no end of stream, which is how transfer would report it.
    return n == 0 ? Transfer{Transfer::Kind::WouldBlock} : transfer(n);
}

int wait_sockets(SocketWait* sockets, std::size_t count, int limit_ms)
{
    pollfd fds[8];
    if (count > 8) return -1;
    for (std::size_t i = 0; i < count; ++i) {
        short events = static_cast<short>(((sockets[i].wanted & READABLE) ? POLLIN : 0) |
                                          ((sockets[i].wanted & WRITABLE) ? POLLOUT : 0));
        fds[i] = {fd(sockets[i].socket), events, 0};
    }
    int n = ::poll(fds, count, limit_ms);
    // An interrupted wait returns before any `found` is written, so callers must go by the count.
    if (n < 0) return errno == EINTR ? 0 : -1;
    for (std::size_t i = 0; i < count; ++i) {
        short r = fds[i].revents;
        // poll reports errors and hang-ups unasked, so BROKEN can appear even when `wanted` is 0.
        sockets[i].found = static_cast<short>(((r & POLLIN) ? READABLE : 0) | ((r & POLLOUT) ? WRITABLE : 0) |
                                              ((r & (POLLERR | POLLHUP | POLLNVAL)) ? BROKEN : 0));
    }
    return n;
}

StopSignal::StopSignal()
{
    int ends[2] = {-1, -1};
    (void)::pipe2(ends, O_CLOEXEC);
    read_ = ends[0];
    write_ = ends[1];
}

StopSignal::~StopSignal()
{
    ::close(fd(read_));
    ::close(fd(write_));
}

// The class never reads this byte back, so the signal stays raised for later waits too.
void StopSignal::raise() { (void)::write(fd(write_), "x", 1); }
