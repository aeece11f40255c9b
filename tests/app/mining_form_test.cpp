#include <gtest/gtest.h>

#include "app/mining_form.h"

TEST(MiningCheck, AddressDecidesAndTheNumbersFallBack)
{
    struct Case {
        const char* address;
        const char* threads;
        const char* difficulty;
        MiningStartOutcome::Kind kind;
        std::uint64_t threads_sent;
        std::uint32_t difficulty_sent;
        const char* status;
        const char* why;
    };
    using Kind = MiningStartOutcome::Kind;
    const Case cases[] = {
        {"ZELK_miner", "8", "486604799", Kind::Started, 8, 486604799, "✅ Mining started", "both numbers as typed"},
        {"ZELK_", "1", "1", Kind::Started, 1, 1, "✅ Mining started", "the prefix alone is an address"},
        {"ZELK_x", "many", "0x1D00FFFF", Kind::Started, 4, 520093695, "✅ Mining started",
         "texts that are not numbers fall back"},
        {"ZELK_x", "", "", Kind::Started, 4, 520093695, "✅ Mining started", "empty fields fall back"},
        {"ZELK_x", "+8", "4294967296", Kind::Started, 8, 520093695, "✅ Mining started",
         "a difficulty beyond 32 bits falls back"},
        {"zelk_x", "8", "1", Kind::InvalidAddress, 0, 0, "❌ Invalid mining address", "the prefix is case-sensitive"},
        {" ZELK_x", "8", "1", Kind::InvalidAddress, 0, 0, "❌ Invalid mining address", "no leading space"},
        {"ZELK", "8", "1", Kind::InvalidAddress, 0, 0, "❌ Invalid mining address", "the prefix needs its _"},
        {"", "", "", Kind::InvalidAddress, 0, 0, "❌ Invalid mining address", "an empty address"},
    };
    for (const Case& c : cases) {
        MiningStartOutcome outcome = check_mining_start(c.address, c.threads, c.difficulty);
        EXPECT_EQ(outcome.kind, c.kind) << c.why;
        EXPECT_EQ(outcome.threads, c.threads_sent) << c.why;
        EXPECT_EQ(outcome.difficulty_bits, c.difficulty_sent) << c.why;
        EXPECT_EQ(mining_start_text(outcome), c.status) << c.why;
    }
}

TEST(MiningForm, ThreadsAndDifficultyParseWithTheirFallbacks)
{
    struct Case {
        const char* text;
        std::uint64_t threads;
        std::uint32_t difficulty;
    };
    const Case cases[] = {
        {"8", 8, 8},
        {"+8", 8, 8},
        {"0", 0, 0},
        {"", 4, 520093695},
        {" 8", 4, 520093695},
        {"8 ", 4, 520093695},
        {"-1", 4, 520093695},
        {"eight", 4, 520093695},
        {"18446744073709551615", 18446744073709551615u, 520093695},
        {"18446744073709551616", 4, 520093695},
        {"486604799", 486604799, 486604799},
        {"+486604799", 486604799, 486604799},
        {"4294967295", 4294967295u, 4294967295u},
        {"4294967296", 4294967296u, 520093695},
        {"0x1D00FFFF", 4, 520093695},
        {"++8", 4, 520093695},
        {"1_000", 4, 520093695},
        {"007", 7, 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_thread_count(c.text), c.threads) << '"' << c.text << '"';
        EXPECT_EQ(parse_difficulty_bits(c.text), c.difficulty) << '"' << c.text << '"';
    }
}
