/*
 * Tests that copies of a SharedCell reach one value, that no update from two threads is lost, and
 * that each update calls the frame waker. The holder count follows the copies, including one
 * inside a thread's closure.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "api/wallet_state.h"
#include "app/shared_cell.h"

namespace {
std::atomic<int> wakes{0};
void count_wake() { ++wakes; }
}  // namespace

TEST(SharedCell, CopiesShareOneValueAndEveryChangeWakesTheFrameLoop)
{
    SharedCell<MiningStatus> cell;
    SharedCell<MiningStatus> held_by_worker = cell;
    set_frame_waker(count_wake);
    wakes = 0;

    std::thread worker([held_by_worker]() mutable {
        for (int i = 0; i < 1000; ++i) held_by_worker.update([](MiningStatus& m) { ++m.blocks_found; });
    });
    for (int i = 0; i < 1000; ++i) cell.update([](MiningStatus& m) { ++m.blocks_found; });
    worker.join();
    // update hands back what the callable returns, and it wakes the loop even when nothing
    // changed: 1000 + 1000 + 1 = 2001.
    bool continues = cell.update([](MiningStatus& m) { return m.blocks_found == 2000; });
    set_frame_waker(nullptr);

    EXPECT_TRUE(continues);
    EXPECT_EQ(cell.snapshot().blocks_found, 2000u);
    EXPECT_EQ(wakes.load(), 2001);
}

TEST(SharedCell, HoldersCountsEveryReferenceUntilItIsLetGo)
{
    SharedCell<MiningStatus> cell;
    EXPECT_EQ(cell.holders(), 1);
    std::atomic<bool> go{false};
    std::thread worker;
    {
        SharedCell<MiningStatus> copy = cell;
        EXPECT_EQ(cell.holders(), 2);
        worker = std::thread([copy, &go] { while (!go) std::this_thread::yield(); });
        // Counts cell, copy and the thread's capture. EXPECT, not ASSERT: returning here would
        // destroy a joinable thread, which terminates the program.
        EXPECT_EQ(cell.holders(), 3);
        go = true;
    }
    worker.join();
    EXPECT_EQ(cell.holders(), 1) << "the thread's copy went with it";
}
