#include <gtest/gtest.h>

#include "api/node_api.h"

using nlohmann::json;

TEST(StartBody, IsCompactSortedAndEscaped)
{
    EXPECT_EQ(write_start_body({520093695, "ZELK_1", 4}),
              R"({"difficulty_bits":520093695,"miner_address":"ZELK_1","thread_count":4})");
    EXPECT_EQ(write_start_body({0, "ZELK_\"a\"\n\\/\b\f\r\t\x01\x1f\x7f€", 0}),
              "{\"difficulty_bits\":0,\"miner_address\":\"ZELK_\\\"a\\\"\\n\\\\/\\b\\f\\r\\t\\u0001\\u001f\x7f€\","
              "\"thread_count\":0}");
    EXPECT_EQ(write_start_body({4294967295u, "", 18446744073709551615u}),
              R"({"difficulty_bits":4294967295,"miner_address":"","thread_count":18446744073709551615})");
}

TEST(BalanceReply, ReadsOnlyOneNumericBalance)
{
    struct Case {
        const char* body;
        std::optional<double> balance;
    };
    const Case cases[] = {
        {R"({"balance":12})", 12.0},
        {R"({"balance":1,"note":[1,{"a":null}]})", 1.0},
        {R"({"note":{"balance":"x"},"balance":2.5})", 2.5},  // a nested "balance" is just another value
        {" [7.5] \n", 7.5},
        {R"({"balance":-3})", -3.0},
        {R"({"balance":"12"})", std::nullopt},
        {R"({"balance":1,"balance":2})", std::nullopt},
        {R"({})", std::nullopt},
        {R"({"balance":1} trailing)", std::nullopt},
        {R"({"balance":null})", std::nullopt},
        {R"({"balance":true})", std::nullopt},
        {R"({"balance":[1]})", std::nullopt},
        {R"({"balance":{"v":1}})", std::nullopt},
        {"[]", std::nullopt},
        {"[1,2]", std::nullopt},
        {R"(["1"])", std::nullopt},
        {"12", std::nullopt},
        {"<html>oops</html>", std::nullopt},
        {"", std::nullopt},
        {R"({"balance":1e400})", std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<BalanceResponse> got = read_balance_reply(c.body);
        ASSERT_EQ(got.has_value(), c.balance.has_value()) << c.body;
        if (got) EXPECT_EQ(got->balance, *c.balance) << c.body;
    }
}

TEST(StatusFold, FollowsTheReplyRules)
{
    const MiningStatus before{false, 5.0, 3};
    struct Case {
        const char* reply;
        MiningStatus after;
        Polling polling;
    };
    const Case cases[] = {
        {R"({"is_mining":false,"hash_rate":99,"blocks_found":7})", {false, 5.0, 3}, Polling::Ends},
        {R"({"is_mining":true,"hash_rate":99,"blocks_found":7})", {true, 99.0, 7}, Polling::Continues},
        {R"({"hash_rate":12})", {false, 12.0, 3}, Polling::Continues},
        {R"({"hash_rate":12.75,"blocks_found":18446744073709551615})", {false, 12.75, 18446744073709551615u},
         Polling::Continues},
        {R"({"blocks_found":3.0})", before, Polling::Continues},
        {R"({"blocks_found":-1})", before, Polling::Continues},
        {R"({"blocks_found":1e2})", before, Polling::Continues},
        {R"({"blocks_found":"5"})", before, Polling::Continues},
        {R"({"blocks_found":18446744073709551616})", before, Polling::Continues},
        {R"({"is_mining":"false"})", before, Polling::Continues},
        {R"({"hash_rate":"12"})", before, Polling::Continues},
        {R"({"status":{"is_mining":false}})", before, Polling::Continues},
        {"[1,2]", before, Polling::Continues},
        {"42", before, Polling::Continues},
    };
    for (const Case& c : cases) {
        MiningStatus status = before;
        EXPECT_EQ(apply_status_reply(status, json::parse(c.reply)), c.polling) << c.reply;
        EXPECT_EQ(status.is_mining, c.after.is_mining) << c.reply;
        EXPECT_EQ(status.hash_rate, c.after.hash_rate) << c.reply;
        EXPECT_EQ(status.blocks_found, c.after.blocks_found) << c.reply;
    }
}
