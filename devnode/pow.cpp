/*
 * Turns compact bits into a target, packs headers into 80 bytes and hashes them with SHA-256.
 * Hashes and targets are little-endian numbers, byte 31 the most significant, which both the
 * comparison and the hex output follow. HeaderHasher splits a header at byte 64, so that trying a
 * nonce rewrites only the 16-byte tail.
 */
#include "pow.h"

#include <cstring>

std::optional<Hash256> target_from_compact(std::uint32_t bits)
{
    unsigned exponent = bits >> 24;
    // The mantissa is all three low bytes: 0x1EFFFFFF is the easy target 0xFFFFFF * 256^27.
    std::uint32_t mantissa = bits & 0x00ffffff;
    if (mantissa == 0) return std::nullopt;
    Hash256 target{};
    // target = mantissa * 256^(exponent - 3): the mantissa's three bytes land at
    // byte positions exponent-3 .. exponent-1, least significant first.
    for (int i = 0; i < 3; ++i) {
        std::uint8_t byte = static_cast<std::uint8_t>(mantissa >> (8 * i));
        int position = static_cast<int>(exponent) - 3 + i;
        // Zero bytes are passed over before the range check: 0x2100FFFF would put its top byte at
        // position 32, but that byte is zero, so the target is valid, with 0xFF at 30 and 31.
        if (byte == 0) continue;
        if (position < 0) continue;  // shifted out below the units
        if (position >= 32) return std::nullopt;
        target[static_cast<size_t>(position)] = byte;
    }
    for (std::uint8_t b : target) {
        if (b != 0) return target;
    }
    // Nonzero mantissa bytes can all fall below the units, as with 0x01000001, whose 1 would land
    // at position -2.
    return std::nullopt;
}

bool meets_target(const Hash256& hash, const Hash256& target)
{
    // The highest differing byte decides; a hash equal to the target meets it.
    for (int i = 31; i >= 0; --i) {
        if (hash[static_cast<size_t>(i)] != target[static_cast<size_t>(i)]) {
            return hash[static_cast<size_t>(i)] < target[static_cast<size_t>(i)];
        }
    }
    return true;
}

namespace {
void put_le32(std::uint8_t* out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
}  // namespace

std::array<std::uint8_t, 80> serialize(const BlockHeader& h)
{
    std::array<std::uint8_t, 80> out{};
    put_le32(out.data(), h.version);
    std::memcpy(out.data() + 4, h.prev.data(), 32);
    std::memcpy(out.data() + 36, h.commitment.data(), 32);
    put_le32(out.data() + 68, h.time);
    put_le32(out.data() + 72, h.bits);
    put_le32(out.data() + 76, h.nonce);
    return out;
}

Hash256 double_sha256(const std::uint8_t* data, std::size_t size)
{
    Hash256 first = sha256(data, size);
    return sha256(first.data(), first.size());
}

Hash256 miner_commitment(const std::string& address, std::uint64_t extra_nonce)
{
    std::string data = address;
    for (int i = 0; i < 8; ++i) data += static_cast<char>(extra_nonce >> (8 * i));
    return sha256(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
}

HeaderHasher::HeaderHasher(const BlockHeader& header) : HeaderHasher(serialize(header)) {}

HeaderHasher::HeaderHasher(const std::array<std::uint8_t, 80>& bytes) : midstate_(bytes.data())
{
    std::memcpy(tail_.data(), bytes.data() + 64, 16);
}

Hash256 HeaderHasher::hash(std::uint32_t nonce)
{
    // The nonce is header bytes 76 to 79. Writing it changes the object, so threads cannot share
    // one hasher.
    put_le32(tail_.data() + 12, nonce);
    return midstate_.finish(tail_.data());
}

std::string hex(const Hash256& hash)
{
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    for (int i = 31; i >= 0; --i) {
        out += DIGITS[hash[static_cast<size_t>(i)] >> 4];
        out += DIGITS[hash[static_cast<size_t>(i)] & 15];
    }
    return out;
}
