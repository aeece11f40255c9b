#include <algorithm>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/address.h"

namespace {

const std::regex ADDRESS_FORM("ZELK_[0-9a-f]{32}");

// The system's generator as a sandbox leaves it, getrandom and /dev/urandom both
// refused; the bytes it leaves are zeros, as a failed draw leaves them.
bool refused_source(std::uint8_t* bytes, std::size_t size)
{
    std::fill(bytes, bytes + size, std::uint8_t{0});
    return false;
}

bool zero_source(std::uint8_t* bytes, std::size_t size)
{
    std::fill(bytes, bytes + size, std::uint8_t{0});
    return true;
}

}  // namespace

TEST(Address, AllZeroBytesGiveTheKnownAddress)
{
    std::array<std::uint8_t, 32> zero{};
    EXPECT_EQ(address_from_bytes(zero), "ZELK_66687aadf862bd776c8fc18b8e9f8e20");
    EXPECT_EQ(generate_address(zero_source), "ZELK_66687aadf862bd776c8fc18b8e9f8e20") << "a working source's bytes";
}

TEST(Address, GeneratedAddressesArePrefixedLowerCaseHexAndFresh)
{
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string address = generate_address();
        EXPECT_TRUE(std::regex_match(address, ADDRESS_FORM)) << address;
        seen.insert(address);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(Address, ARefusedSystemGeneratorStillGivesFreshAddressesOnEveryThread)
{
    // Four threads at once: each seeds its own generator, and none repeats another's.
    std::vector<std::vector<std::string>> drawn(4);
    std::vector<std::thread> threads;
    for (std::vector<std::string>& mine : drawn) {
        threads.emplace_back([&mine] {
            for (int i = 0; i < 50; ++i) mine.push_back(generate_address(refused_source));
        });
    }
    for (std::thread& t : threads) t.join();

    std::set<std::string> seen;
    for (const std::vector<std::string>& mine : drawn) {
        for (const std::string& address : mine) {
            EXPECT_TRUE(std::regex_match(address, ADDRESS_FORM)) << address;
            seen.insert(address);
        }
    }
    EXPECT_EQ(seen.size(), 200u);
    EXPECT_EQ(seen.count("ZELK_66687aadf862bd776c8fc18b8e9f8e20"), 0u) << "never the address of the bytes left as they were";
}
