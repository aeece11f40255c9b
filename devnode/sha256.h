#pragma once

// SHA-256 from the system's library, one file for each kind of system: sha256_nettle.cpp
// (Nettle on Linux) or sha256_bcrypt.cpp (BCrypt on Windows), chosen in CMakeLists.txt.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(const std::uint8_t* data, std::size_t size);

// The double SHA-256 of 80-byte messages that share their first 64 bytes, as block
// headers that differ only in the nonce do: that block is hashed once, so each message
// costs what its last 16 bytes and the second hash cost.
class Sha256dMidstate {
public:
    explicit Sha256dMidstate(const std::uint8_t* first_64_bytes);
    ~Sha256dMidstate();
    Sha256dMidstate(const Sha256dMidstate&) = delete;
    Sha256dMidstate& operator=(const Sha256dMidstate&) = delete;

    Sha256Digest finish(const std::uint8_t* last_16_bytes);

private:
    struct State;
    std::unique_ptr<State> state_;
};
