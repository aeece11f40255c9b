#pragma once

#include <string>

#include "api/wallet_state.h"
#include "app/shared_cell.h"
#include "app/worker.h"

// Asks the node for the address's balance, and shows it once the node gives a figure.
void spawn_balance_refresh(std::string address, SharedCell<WalletState> wallet, WorkerSettings settings = {});
