#include "platform/platform.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <malloc.h>
#include <nettle/sha2.h>
#include <sys/random.h>
#include <unistd.h>

namespace {

// Where getrandom is refused (a sandbox's system-call filter), the same generator
// through its device.
bool read_urandom(std::uint8_t* bytes, std::size_t size)
{
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::size_t filled = 0;
    while (filled < size) {
        ssize_t got = read(fd, bytes + filled, size - filled);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    close(fd);
    return filled == size;
}

}  // namespace

bool fill_system_random(std::uint8_t* bytes, std::size_t size)
{
    std::size_t filled = 0;
    while (filled < size) {
        ssize_t got = getrandom(bytes + filled, size - filled, 0);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got < 0 && errno != EINTR) {
            break;
        }
    }
    return filled == size || read_urandom(bytes, size);
}

// Nettle rather than OpenSSL: the address needs one digest at start-up, and libcrypto
// would cost every start megabytes of relocations and set-up (it comes later, with
// libcurl, once the node is asked something).
std::array<std::uint8_t, 32> sha256(const std::uint8_t* bytes, std::size_t size)
{
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, size, bytes);
    std::array<std::uint8_t, 32> digest{};
    sha256_digest(&context, digest.size(), digest.data());
    return digest;
}

void unset_environment(const char* name) { unsetenv(name); }

void release_free_heap() { malloc_trim(0); }
