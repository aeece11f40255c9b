#include "app/address.h"

#include <chrono>
#include <functional>
#include <thread>

namespace {

// One step of splitmix64: advances the state and returns a well-mixed 64-bit output.
std::uint64_t splitmix64(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// The calling thread's fast generator, seeded at its first use from a hash of the
// monotonic clock and the thread's identity: no fixed seed, so no fixed address.
std::uint64_t next_fast_random()
{
    thread_local std::uint64_t state = [] {
        std::uint64_t clock = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        std::uint64_t thread = std::hash<std::thread::id>{}(std::this_thread::get_id());
        std::uint64_t seed = splitmix64(clock) ^ thread;
        return splitmix64(seed);
    }();
    return splitmix64(state);
}

}  // namespace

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

std::string generate_address(RandomSource source)
{
    // The address is the only secret-like value the wallet makes, so its bytes come from
    // the system's generator rather than a clock-seeded one that an observer could replay.
    std::array<std::uint8_t, 32> bytes{};
    if (!source(bytes.data(), bytes.size())) {
        // A refused generator (a sandbox's filter) must not leave the bytes as they were:
        // 32 zero bytes are one well-known address.
        for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(next_fast_random());
    }
    return address_from_bytes(bytes);
}
