#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared_cell.h"

// The node's explorer API. Port 18735 on loopback is where the project's local node
// listens; the balance request always goes here, whatever the settings say.
inline constexpr char DEFAULT_API_URL[] = "http://127.0.0.1:18735/api";

enum class Tab { Overview, Send, Receive, History, Mining, Settings };

struct TransactionRecord {
    bool incoming = false;
    double amount = 0.0;
    std::string detail;
};

struct WalletState {
    std::string address;
    double balance = 0.0;
    std::vector<TransactionRecord> transactions;
};

struct MiningStatus {
    bool is_mining = false;
    double hash_rate = 0.0;
    std::uint64_t blocks_found = 0;
};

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
    std::string send_fee = "0.0001";
    std::string mining_address;
    std::string mining_threads = "4";
    std::string mining_difficulty_bits = "520093695";
    std::string api_url = DEFAULT_API_URL;
};
