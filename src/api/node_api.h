#pragma once

// The node's explorer API: the four requests, their messages, and how replies are read.
// Each request blocks its (worker) thread until the outcome is known and changes no
// shared state; none of them shows or logs anything.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/http_client.h"
#include "api/wallet_state.h"

struct MiningStartRequest {
    std::uint32_t difficulty_bits = 0;
    std::string miner_address;
    std::uint64_t thread_count = 0;
};

struct BalanceResponse {
    double balance = 0.0;
};

struct BalanceOutcome {
    enum class Kind { Balance, BadReply, Failed };
    Kind kind = Kind::Failed;
    double value = 0.0;  // with Balance
};
enum class StartOutcome { Accepted, NotAccepted, Failed };
// The status reply as a generic document; nothing when no readable reply came.
using StatusOutcome = std::optional<nlohmann::json>;
enum class StopOutcome { Answered, Failed };
enum class Polling { Continues, Ends };

BalanceOutcome fetch_balance(HttpClient& client, const std::string& address,
                             const std::string& base = DEFAULT_API_URL);
StartOutcome post_mining_start(HttpClient& client, const std::string& base, const MiningStartRequest& request);
StatusOutcome get_mining_status(HttpClient& client, const std::string& base);
StopOutcome post_mining_stop(HttpClient& client, const std::string& base);

// Folds a status reply into `status`; the caller holds the mining status cell's lock.
Polling apply_status_reply(MiningStatus& status, const nlohmann::json& reply);

// Compact JSON, members in ascending order, standard escaping.
std::string write_start_body(const MiningStartRequest& request);
// An object with exactly one numeric "balance" (other members skipped), or an array
// of exactly one number; anything else is not a balance.
std::optional<BalanceResponse> read_balance_reply(std::string_view body);
