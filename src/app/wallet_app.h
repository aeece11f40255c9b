#pragma once

#include <cstdint>
#include <string>

#include "api/wallet_state.h"
#include "app/mining_form.h"
#include "app/send_form.h"
#include "app/shared_cell.h"
#include "app/worker.h"

enum class Tab { Overview, Send, Receive, History, Mining, Settings };

// The application object: every text field exactly as typed, the selected tab, the
// status text, and the two cells that background workers write.
struct WalletApp {
    WalletApp();

    Tab current_tab = Tab::Overview;
    SharedCell<WalletState> wallet;
    SharedCell<MiningStatus> mining_status;
    std::string status_message;
    std::string send_recipient;
    std::string send_amount;
    std::string send_fee = MIN_FEE_TEXT;
    std::string mining_address;
    std::string mining_threads = std::to_string(DEFAULT_THREAD_COUNT);
    std::string mining_difficulty_bits = std::to_string(DEFAULT_DIFFICULTY_BITS);
    std::string api_url = DEFAULT_API_URL;
    // How many times the user asked mining to stop, from the screen or the tray: a stop
    // the node reports without one is the node's own.
    std::uint64_t mining_stops_asked = 0;

    // How the workers reach the node; only tests change it.
    WorkerSettings worker_settings;
};
