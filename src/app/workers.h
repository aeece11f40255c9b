#pragma once

// Background workers: every node request runs on a detached thread of its own with
// copies of its inputs and its own reference to the one cell it writes. A write is a
// few plain stores under the cell's lock, never across a wait, and wakes the frame
// loop so the result shows on the next frame.

#include <chrono>
#include <cstdint>
#include <string>

#include "api/http_client.h"
#include "api/wallet_state.h"
#include "app/shared_cell.h"

inline constexpr std::chrono::milliseconds STATUS_POLL_INTERVAL = std::chrono::seconds(2);

// What tests shorten or redirect; the product always uses these defaults.
struct WorkerSettings {
    HttpSettings http;
    std::chrono::milliseconds poll_interval = STATUS_POLL_INTERVAL;
    std::string balance_base = DEFAULT_API_URL;
};

void spawn_balance_refresh(std::string address, SharedCell<WalletState> wallet, WorkerSettings settings = {});
void spawn_mining_start(std::string api_url, std::string miner_address, std::uint64_t thread_count,
                        std::uint32_t difficulty_bits, SharedCell<MiningStatus> mining_status,
                        WorkerSettings settings = {});
void spawn_mining_stop(std::string api_url, SharedCell<MiningStatus> mining_status, WorkerSettings settings = {});
