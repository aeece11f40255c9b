#include "system.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
sigset_t stop_signals;
}

void take_stop_requests()
{
    // Blocked in every thread, and taken by the one that waits for them.
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
}

void wait_for_stop_request()
{
    int received = 0;
    sigwait(&stop_signals, &received);
}

// Blocked everywhere, the signal stays pending for the waiting thread.
void end_stop_wait() { kill(getpid(), SIGTERM); }

void set_listener_options(std::intptr_t socket)
{
    // The library's default, SO_REUSEPORT, would let a second node share a taken port and
    // take half its connections; SO_REUSEADDR only lets a restart past TIME_WAIT.
    int yes = 1;
    setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

long open_hold_file(const std::string& path, std::string& error)
{
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) error = std::strerror(errno);
    return fd;
}

void wait_until_unheld(long file)
{
    while (flock(static_cast<int>(file), LOCK_EX) != 0 && errno == EINTR) {
    }
}
