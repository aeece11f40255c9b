/*
 * Checks the proof-of-work arithmetic against fixed values and against itself: expanding compact
 * bits into a 256-bit target, comparing a hash with it, and hashing an 80-byte header. Hash256
 * holds its least significant byte at index 0, while hex() prints the most significant first, so
 * expected strings read as ordinary numbers.
 */
#include <random>

#include <gtest/gtest.h>

#include "pow.h"

namespace {
std::string target_hex(std::uint32_t bits)
{
    std::optional<Hash256> t = target_from_compact(bits);
    return t ? hex(*t) : "none";
}
std::string zeros(size_t n) { return std::string(n, '0'); }
}  // namespace

TEST(CompactTarget, KnownVectorsAndEdges)
{
    struct Case {
        std::uint32_t bits;
        std::string target;
    };
    // The top byte is an exponent e and the other three a mantissa, giving mantissa * 256^(e-3).
    // For 0x1D00FFFF, e is 29, so 00ffff is followed by 26 zero bytes, or 52 digits. Below 3 the
    // mantissa shifts right instead, and a result of zero is no target.
    const Case cases[] = {
        {0x1D00FFFF, "00000000ffff" + zeros(52)},  // the classic difficulty-1 target
        {0x1EFFFFFF, "0000ffffff" + zeros(54)},
        {0x20FFFFFF, "ffffff" + zeros(58)},
        {0x2100FFFF, "ffff" + zeros(60)},  // exponent 33, but the top mantissa byte is zero
        {0x03123456, zeros(58) + "123456"},
        {0x02123456, zeros(60) + "1234"},  // the low byte falls below the units
        {0x01123456, zeros(62) + "12"},
        {0x01003456, "none"},              // nothing left
        {0x21010000, "none"},              // wider than 256 bits
        {0xFF123456, "none"},
        {0x00000000, "none"},
        {0x1D000000, "none"},
    };
    for (const Case& c : cases) EXPECT_EQ(target_hex(c.bits), c.target) << std::hex << c.bits;
}

TEST(CompactTarget, ComparisonIsNumeric)
{
    Hash256 target = *target_from_compact(0x1D00FFFF);
    Hash256 hash = target;
    EXPECT_TRUE(meets_target(hash, target)) << "at the target";
    hash[0] = 1;
    EXPECT_FALSE(meets_target(hash, target)) << "one above";
    hash = target;
    hash[27] = 0xFE;
    // The lowest byte is now far above the target's, so a comparison starting from index 0 would
    // wrongly reject this hash.
    hash[0] = 0xFF;
    EXPECT_TRUE(meets_target(hash, target)) << "lower in a more significant byte";
}

TEST(HeaderHash, MidstatePathMatchesTheLibrarysDoubleSha256)
{
    Hash256 empty = double_sha256(nullptr, 0);
    EXPECT_EQ(hex(empty), "56944c5d3f98413ef45cf54545538103cc9f298e0575820ad3591376e2e0f65d");

    // The fixed seed gives the same headers on every run, so a failure can be repeated.
    std::mt19937_64 random(7);
    for (int round = 0; round < 20; ++round) {
        BlockHeader header;
        header.version = static_cast<std::uint32_t>(random());
        for (auto& b : header.prev) b = static_cast<std::uint8_t>(random());
        header.commitment = miner_commitment("ZELK_test", random());
        header.time = static_cast<std::uint32_t>(random());
        header.bits = static_cast<std::uint32_t>(random());
        // Built once for four nonces: the nonce fills bytes 76 to 79, beyond SHA-256's first
        // 64-byte block, so the state after that block can be reused.
        HeaderHasher hasher(header);
        for (std::uint32_t nonce : {0u, 1u, 0xFFFFFFFFu, static_cast<std::uint32_t>(random())}) {
            header.nonce = nonce;
            std::array<std::uint8_t, 80> bytes = serialize(header);
            EXPECT_EQ(hasher.hash(nonce), double_sha256(bytes.data(), bytes.size()));
        }
    }
}

TEST(HeaderHash, SerialisationIsLittleEndianInOrder)
{
    BlockHeader header;
    header.version = 0x01020304;
    header.prev[0] = 0xAA;
    header.commitment[31] = 0xBB;
    header.time = 0x11223344;
    header.bits = 0x1D00FFFF;
    header.nonce = 0xDEADBEEF;
    std::array<std::uint8_t, 80> b = serialize(header);
    // Offsets follow from the field sizes: version at 0, prev at 4, commitment at 36, time at 68,
    // bits at 72, nonce at 76. The hashes keep their index order, so commitment[31] lands at 36 +
    // 31 = 67.
    EXPECT_EQ(b[0], 0x04);
    EXPECT_EQ(b[3], 0x01);
    EXPECT_EQ(b[4], 0xAA);
    EXPECT_EQ(b[67], 0xBB);
    EXPECT_EQ(b[68], 0x44);
    EXPECT_EQ(b[72], 0xFF);
    EXPECT_EQ(b[75], 0x1D);
    EXPECT_EQ(b[76], 0xEF);
    EXPECT_EQ(b[79], 0xDE);
}
