#include "platform.h"

#include <cerrno>
#include <cstdlib>

#include <malloc.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/random.h>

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
    // Without getrandom (an old kernel or a sandbox) OpenSSL finds another source.
    return filled == size || RAND_bytes(bytes, static_cast<int>(size)) == 1;
}

std::array<std::uint8_t, 32> sha256(const std::uint8_t* bytes, std::size_t size)
{
    // A digest needs no system TLS configuration: skip reading it at start-up (the
    // HTTP layer loads it when the first request needs TLS).
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    EVP_Digest(bytes, size, digest.data(), &length, EVP_sha256(), nullptr);
    return digest;
}

void unset_environment(const char* name) { unsetenv(name); }

void release_free_heap() { malloc_trim(0); }
