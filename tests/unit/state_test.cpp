/*
 * Checks the values a new WalletApp starts with, that its mining address is separate from the
 * wallet's, and that concurrent updates of a SharedCell all arrive.
 */
#include <atomic>
#include <regex>
#include <thread>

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
    // The form fields hold text, and these two spell the same numbers that parse_thread_count and
    // parse_difficulty_bits fall back to.
    EXPECT_EQ(app.mining_threads, "4");
    EXPECT_EQ(app.mining_difficulty_bits, "520093695");
    EXPECT_EQ(app.api_url, DEFAULT_API_URL);
    // regex_match has to cover the whole text, so just the port may vary, and a slash after /api
    // would fail.
    EXPECT_TRUE(std::regex_match(std::string(DEFAULT_API_URL), std::regex("http://127\\.0\\.0\\.1:[0-9]+/api")));
}

TEST(WalletApp, EditingTheMiningAddressLeavesTheWalletAddress)
{
    WalletApp app;
    std::string address = app.wallet.snapshot().address;
    app.mining_address += "x";
    EXPECT_EQ(app.wallet.snapshot().address, address);
    // A second WalletApp generates its own address, so the two differ.
    EXPECT_NE(WalletApp().wallet.snapshot().address, address);
}

namespace {
std::atomic<int> wakes{0};
void count_wake() { ++wakes; }
}  // namespace

TEST(SharedCell, CopiesShareOneValueAndEveryChangeWakesTheFrameLoop)
{
    SharedCell<MiningStatus> cell;
    SharedCell<MiningStatus> held_by_worker = cell;
    set_frame_waker(count_wake);
    // The counter is shared by the whole file, so it is cleared before the worker starts.
    wakes = 0;

    std::thread worker([held_by_worker]() mutable {
        for (int i = 0; i < 1000; ++i) held_by_worker.update([](MiningStatus& m) { ++m.blocks_found; });
    });
    for (int i = 0; i < 1000; ++i) cell.update([](MiningStatus& m) { ++m.blocks_found; });
    // Joining first ensures that both loops' 1000 increments are in before the total is compared
    // with 2000.
    worker.join();
    bool continues = cell.update([](MiningStatus& m) { return m.blocks_found == 2000; });
    set_frame_waker(nullptr);

    EXPECT_TRUE(continues);
    EXPECT_EQ(cell.snapshot().blocks_found, 2000u);
    EXPECT_EQ(wakes.load(), 2001);
}
