#pragma once

// The mining workers: a start, then its status poll every STATUS_POLL_INTERVAL until the
// node says mining has stopped; and a stop.

#include <cstdint>
#include <string>

#include "api/wallet_state.h"
#include "app/shared_cell.h"
#include "app/worker.h"

void spawn_mining_start(std::string api_url, std::string miner_address, std::uint64_t thread_count,
                        std::uint32_t difficulty_bits, SharedCell<MiningStatus> mining_status,
                        WorkerSettings settings = {});
void spawn_mining_stop(std::string api_url, SharedCell<MiningStatus> mining_status, WorkerSettings settings = {});
