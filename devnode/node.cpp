/*
 * Mines blocks onto an in-memory chain and credits each block's reward to its miner's address.
 * Starting joins any earlier threads, then launches the miners and a sampler; each miner takes a
 * template, tries its own share of nonces and submits a hit, which is appended only if the tip has
 * not moved. A generation counter tells the other miners that their template is stale. Start and
 * stop take control_ before mutex_, and the hashing loop itself works on atomics without a lock.
 */
#include "node.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <system_error>

namespace {
using Clock = std::chrono::steady_clock;
constexpr auto RATE_WINDOW = std::chrono::seconds(3);
constexpr auto SAMPLE_EVERY = std::chrono::milliseconds(200);
// Hashes between two looks at the stop flag and the chain tip: a few milliseconds of work.
constexpr std::uint32_t BATCH = 1 << 14;
}  // namespace

Node::Node() = default;

Node::~Node() { stop(); }

unsigned Node::max_threads() { return MAX_THREADS_PER_CORE * std::max(1u, std::thread::hardware_concurrency()); }

unsigned Node::threads_for(std::uint64_t requested)
{
    // hardware_concurrency may return 0 when the count is unknown, so at least one thread is used.
    if (requested == 0) return std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(requested);
}

// Joins while holding control_ but not mutex_: a miner or the sampler may need mutex_ to finish,
// and would deadlock against the join. Calling it with nothing running is harmless.
void Node::halt_locked()
{
    // Cleared before the joins, so status() reports idle while threads are still winding down.
    running_threads_ = 0;
    stopping_ = true;
    for (std::thread& t : miners_) t.join();
    miners_.clear();
    if (sampler_.joinable()) sampler_.join();
    std::lock_guard lock(mutex_);
    samples_.clear();
}

bool Node::start(const std::string& miner_address, std::uint32_t bits, const Hash256& target, unsigned threads)
{
    std::lock_guard control(control_);
    halt_locked();
    stopping_ = false;
    {
        std::lock_guard lock(mutex_);
        miner_address_ = miner_address;
        bits_ = bits;
        // The hash counter is not reset between runs, so this baseline lets the rate count only
        // hashes made since this start.
        samples_.emplace_back(Clock::now(), hashes_.load());
    }
    ++generation_;
    try {
        for (unsigned i = 0; i < threads; ++i) {
            miners_.emplace_back(&Node::mine, this, i, threads, target, miner_address);
        }
        sampler_ = std::thread(&Node::sample_hash_rate, this);
    } catch (const std::system_error&) {
        // Threads already launched must be joined here, since destroying a joinable std::thread
        // ends the program.
        halt_locked();  // the system would not give us the threads: mine with none
        return false;
    }
    running_threads_ = threads;
    return true;
}

void Node::stop()
{
    std::lock_guard control(control_);
    halt_locked();
}

Node::Template Node::next_template()
{
    std::lock_guard lock(mutex_);
    Template t;
    t.header.prev = chain_.empty() ? Hash256{} : chain_.back().hash;
    // A fresh extra nonce gives each template a different header, so miners do not repeat work
    // even within the same second.
    t.header.commitment = miner_commitment(miner_address_, extra_nonce_++);
    t.header.time = static_cast<std::uint32_t>(std::time(nullptr));
    t.header.bits = bits_;
    // Read under the lock that submit() holds while raising it, so it matches the tip copied
    // above.
    t.generation = generation_.load();
    return t;
}

void Node::mine(unsigned index, unsigned stride, Hash256 target, std::string address)
{
    while (!stopping_) {
        Template t = next_template();
        HeaderHasher hasher(t.header);
        std::uint64_t counted = 0;
        // With four threads, index 1 tries 1, 5, 9 and so on. The 64-bit counter can pass
        // UINT32_MAX and end the loop, where a 32-bit one would wrap; a new template follows.
        for (std::uint64_t nonce = index; nonce <= UINT32_MAX && !stopping_; nonce += stride) {
            Hash256 hash = hasher.hash(static_cast<std::uint32_t>(nonce));
            if (meets_target(hash, target)) {
                t.header.nonce = static_cast<std::uint32_t>(nonce);
                submit(t, hash, address);
                break;
            }
            if (++counted == BATCH) {
                hashes_ += counted;
                counted = 0;
                if (generation_.load() != t.generation) break;  // someone extended the chain
            }
        }
        hashes_ += counted;
    }
}

void Node::submit(const Template& t, const Hash256& hash, const std::string& address)
{
    std::lock_guard lock(mutex_);
    Hash256 tip = chain_.empty() ? Hash256{} : chain_.back().hash;
    // Compared under the lock, so of two hits on the same parent only the first is appended and
    // paid.
    if (tip != t.header.prev) return;  // another thread got there first
    chain_.push_back(Block{chain_.size() + 1, hash, t.header, address});
    balances_[address] += BLOCK_REWARD;
    ++blocks_found_;
    ++generation_;
    std::fprintf(stderr, "block %llu %s for %s\n", static_cast<unsigned long long>(chain_.size()), hex(hash).c_str(),
                 address.c_str());
}

void Node::sample_hash_rate()
{
    while (!stopping_) {
        std::this_thread::sleep_for(SAMPLE_EVERY);
        std::lock_guard lock(mutex_);
        Clock::time_point now = Clock::now();
        samples_.emplace_back(now, hashes_.load());
        while (samples_.size() > 1 && now - samples_.front().first > RATE_WINDOW) samples_.pop_front();
    }
}

// Hashes per second from the oldest sample of the window up to now.
double Node::hash_rate_locked()
{
    if (samples_.empty()) return 0.0;
    const auto& [since, hashes_then] = samples_.front();
    double seconds = std::chrono::duration<double>(Clock::now() - since).count();
    // Growth of 300000 hashes over 3 seconds gives 100000.
    return seconds > 0 ? static_cast<double>(hashes_.load() - hashes_then) / seconds : 0.0;
}

MiningSnapshot Node::status()
{
    unsigned threads = running_threads_.load();
    bool mining = threads > 0;
    std::lock_guard lock(mutex_);
    MiningSnapshot s;
    s.is_mining = mining;
    s.hash_rate = mining ? hash_rate_locked() : 0.0;
    s.blocks_found = blocks_found_;
    s.height = chain_.size();
    s.threads = threads;
    s.difficulty_bits = bits_;
    s.miner_address = miner_address_;
    s.tip = chain_.empty() ? hex(Hash256{}) : hex(chain_.back().hash);
    return s;
}

double Node::balance(const std::string& address)
{
    std::lock_guard lock(mutex_);
    auto it = balances_.find(address);
    return it == balances_.end() ? 0.0 : it->second;
}

std::vector<Block> Node::chain()
{
    std::lock_guard lock(mutex_);
    return chain_;
}
