#pragma once

// Proof of work for the local node: compact targets, the 80-byte block header and its
// double SHA-256, with the midstate shortcut the miner uses.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "sha256.h"

// A 256-bit number as 32 bytes, least significant first (how the hash is compared).
using Hash256 = Sha256Digest;

// The target that compact `bits` encode, mantissa * 256^(exponent - 3) with the
// exponent in the top byte and the mantissa in the other three: nothing for a target
// that is zero or does not fit in 256 bits.
std::optional<Hash256> target_from_compact(std::uint32_t bits);

bool meets_target(const Hash256& hash, const Hash256& target);

struct BlockHeader {
    std::uint32_t version = 1;
    Hash256 prev{};        // hash of the block it extends
    Hash256 commitment{};  // SHA-256 of the miner address and an extra nonce
    std::uint32_t time = 0;
    std::uint32_t bits = 0;
    std::uint32_t nonce = 0;
};

// version | prev | commitment | time | bits | nonce, integers little-endian.
std::array<std::uint8_t, 80> serialize(const BlockHeader& header);

// SHA-256 of SHA-256, through the one-shot digest (the reference).
Hash256 double_sha256(const std::uint8_t* data, std::size_t size);

// Commits a block to its miner: SHA-256(address || extra nonce, little-endian).
Hash256 miner_commitment(const std::string& address, std::uint64_t extra_nonce);

// The miner's fast path: the first 64 header bytes are hashed once, so each nonce
// costs two compression rounds (the header's tail, then the second hash).
class HeaderHasher {
public:
    explicit HeaderHasher(const BlockHeader& header);
    Hash256 hash(std::uint32_t nonce);

private:
    explicit HeaderHasher(const std::array<std::uint8_t, 80>& bytes);
    Sha256dMidstate midstate_;
    std::array<std::uint8_t, 16> tail_{};  // the header's last 16 bytes, the nonce at the end
};

std::string hex(const Hash256& hash);  // most significant byte first, as hashes are shown
