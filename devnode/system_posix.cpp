#include "system.h"

#include <csignal>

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
