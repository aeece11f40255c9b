/*
 * Waits on a lock file through flock and stops the node by signalling its own process.
 */
#include "hold.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

long open_hold_file(const std::string& path, std::string& error)
{
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) error = std::strerror(errno);
    return fd;
}

void wait_until_unheld(long file)
{
    // A signal can interrupt the blocking call, so EINTR starts it again.
    while (flock(static_cast<int>(file), LOCK_EX) != 0 && errno == EINTR) {
    }
}

void request_stop() { kill(getpid(), SIGTERM); }
