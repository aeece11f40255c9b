#pragma once

// The local node's state: an in-memory chain, the rewards it credited, and the miner
// threads that extend it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pow.h"

inline constexpr double BLOCK_REWARD = 50.0;
// Threads beyond this many per core only share the same cores: a request for more is refused.
inline constexpr unsigned MAX_THREADS_PER_CORE = 4;

struct Block {
    std::uint64_t height;
    Hash256 hash;
    BlockHeader header;
    std::string miner_address;
};

struct MiningSnapshot {
    bool is_mining = false;
    double hash_rate = 0.0;
    std::uint64_t blocks_found = 0;  // by this node's miner since the node started
    std::uint64_t height = 0;        // blocks in the chain
    unsigned threads = 0;
    std::uint32_t difficulty_bits = 0;
    std::string miner_address;
    std::string tip;
};

class Node {
public:
    Node();
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    static unsigned max_threads();
    // Threads for a request's thread count: 0 means one per core.
    static unsigned threads_for(std::uint64_t requested);

    // (Re)starts mining; the caller has checked the parameters. False when the system
    // refused the threads, and nothing mines.
    bool start(const std::string& miner_address, std::uint32_t bits, const Hash256& target, unsigned threads);
    void stop();
    MiningSnapshot status();
    double balance(const std::string& address);
    std::vector<Block> chain();

private:
    struct Template {
        BlockHeader header;
        std::uint64_t generation;
    };
    void halt_locked();  // stops the miners; control_ is held
    Template next_template();
    void mine(unsigned index, unsigned stride, Hash256 target, std::string address);
    void submit(const Template& t, const Hash256& hash, const std::string& address);
    void sample_hash_rate();
    double hash_rate_locked();

    std::mutex mutex_;  // guards everything below but the atomics
    std::vector<Block> chain_;
    std::map<std::string, double> balances_;
    std::uint64_t blocks_found_ = 0;
    std::string miner_address_;
    std::uint32_t bits_ = 0;
    std::uint64_t extra_nonce_ = 0;
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>> samples_;

    std::mutex control_;  // serialises start and stop
    std::vector<std::thread> miners_;
    std::thread sampler_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> generation_{0};
    std::atomic<std::uint64_t> hashes_{0};
    std::atomic<unsigned> running_threads_{0};  // what status() reports, without the control lock
};
