#include "address.h"

#include <cerrno>
#include <cstddef>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/random.h>

namespace {

// The address is the only secret-like value the wallet makes, so its bytes come from
// the kernel's generator rather than a clock-seeded one that an observer could replay.
void fill_random(std::array<std::uint8_t, 32>& bytes)
{
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got < 0 && errno != EINTR) {
            break;
        }
    }
    if (filled < bytes.size()) RAND_bytes(bytes.data(), static_cast<int>(bytes.size()));
}

}  // namespace

std::string address_from_bytes(const std::array<std::uint8_t, 32>& bytes)
{
    // A digest needs no system TLS configuration: skip reading it at start-up (the
    // HTTP layer loads it when the first request needs TLS).
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &digest_len, EVP_sha256(), nullptr);

    static constexpr char HEX[] = "0123456789abcdef";
    std::string address = ADDRESS_PREFIX;
    for (int i = 0; i < 16; ++i) {
        address += HEX[digest[i] >> 4];
        address += HEX[digest[i] & 0x0f];
    }
    return address;
}

std::string generate_address()
{
    std::array<std::uint8_t, 32> bytes{};
    fill_random(bytes);
    return address_from_bytes(bytes);
}
