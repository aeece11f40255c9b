#include "address.h"

#include "platform/platform.h"

std::string address_from_bytes(const std::array<std::uint8_t, 32>& bytes)
{
    std::array<std::uint8_t, 32> digest = sha256(bytes.data(), bytes.size());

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
    // The address is the only secret-like value the wallet makes, so its bytes come from
    // the system's generator rather than a clock-seeded one that an observer could replay.
    std::array<std::uint8_t, 32> bytes{};
    fill_system_random(bytes.data(), bytes.size());
    return address_from_bytes(bytes);
}
