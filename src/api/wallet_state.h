#pragma once

// The records the shared cells hold, and the node's built-in address.

#include <array>
#include <cstddef>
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

// The hash rates of the last status replies, oldest first: two minutes of the 2-second
// poll. A fixed ring, so that the frame's copy of the cell allocates nothing.
inline constexpr std::size_t HASH_RATE_POINTS = 60;
struct HashRateHistory {
    std::array<double, HASH_RATE_POINTS> ring{};
    std::size_t count = 0;
    std::size_t oldest = 0;

    // The newest point; the oldest goes once there are HASH_RATE_POINTS.
    void add(double rate)
    {
        if (count < HASH_RATE_POINTS) {
            ring[(oldest + count++) % HASH_RATE_POINTS] = rate;
        } else {
            ring[oldest] = rate;
            oldest = (oldest + 1) % HASH_RATE_POINTS;
        }
    }
    std::size_t size() const { return count; }
    // The i-th point, oldest first.
    double operator[](std::size_t i) const { return ring[(oldest + i) % HASH_RATE_POINTS]; }
};

struct MiningStatus {
    bool is_mining = false;
    double hash_rate = 0.0;
    std::uint64_t blocks_found = 0;
    HashRateHistory hash_rates;  // written by the mining worker at each status reply it reads
};

