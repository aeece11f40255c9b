#include <regex>

#include <gtest/gtest.h>

#include "app/wallet_app.h"

TEST(WalletApp, StartsFromTheBuiltInDefaults)
{
    WalletApp app;
    WalletState wallet = app.wallet.snapshot();
    MiningStatus mining = app.mining_status.snapshot();

    EXPECT_TRUE(std::regex_match(wallet.address, std::regex("ZELK_[0-9a-f]{32}")));
    EXPECT_EQ(wallet.balance, 0.0);
    EXPECT_TRUE(wallet.transactions.empty());
    EXPECT_FALSE(mining.is_mining);
    EXPECT_EQ(mining.hash_rate, 0.0);
    EXPECT_EQ(mining.blocks_found, 0u);
    EXPECT_EQ(app.current_tab, Tab::Overview);
    EXPECT_EQ(app.status_message, "");
    EXPECT_EQ(app.send_recipient, "");
    EXPECT_EQ(app.send_amount, "");
    EXPECT_EQ(app.send_fee, "0.0001");
    EXPECT_EQ(app.mining_address, wallet.address);
    EXPECT_EQ(app.mining_threads, "4");
    EXPECT_EQ(app.mining_difficulty_bits, "520093695");
    // That the Settings field starts with the built-in base is shown on the screen; where
    // that base is can only be a constant, since no hermetic test listens on its port.
    EXPECT_TRUE(std::regex_match(std::string(DEFAULT_API_URL), std::regex("http://127\\.0\\.0\\.1:[0-9]+/api")));
}

TEST(WalletApp, EditingTheMiningAddressLeavesTheWalletAddress)
{
    WalletApp app;
    std::string address = app.wallet.snapshot().address;
    app.mining_address += "x";
    EXPECT_EQ(app.wallet.snapshot().address, address);
    EXPECT_NE(WalletApp().wallet.snapshot().address, address);
}
