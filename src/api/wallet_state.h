#pragma once

// The records the shared cells hold, and the node's built-in address.

#include <cstdint>
#include <string>
#include <vector>

// The node's explorer API. Port 18735 on loopback is where the project's local node
// listens; the balance request always goes here, whatever the settings say.
inline constexpr char DEFAULT_API_URL[] = "http://127.0.0.1:18735/api";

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

