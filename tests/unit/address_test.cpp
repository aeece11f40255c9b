/*
 * Pins the byte-to-address conversion to one fixed result, then samples generate_address for its
 * format and for repeats.
 */
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "app/address.h"

TEST(Address, AllZeroBytesGiveTheKnownAddress)
{
    std::array<std::uint8_t, 32> zero{};
    EXPECT_EQ(address_from_bytes(zero), "ZELK_66687aadf862bd776c8fc18b8e9f8e20");
}

TEST(Address, GeneratedAddressesArePrefixedLowerCaseHexAndFresh)
{
    const std::regex form("ZELK_[0-9a-f]{32}");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string address = generate_address();
        EXPECT_TRUE(std::regex_match(address, form)) << address;
        seen.insert(address);
    }
    // The set drops duplicates, so a single repeated address would leave 199.
    EXPECT_EQ(seen.size(), 200u);
}
