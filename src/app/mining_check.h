#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The local check behind "▶️ Start Mining": the worker starts only on Started.
struct MiningStartOutcome {
    enum class Kind { Started, InvalidAddress };
    Kind kind;
    std::uint64_t threads = 0;          // with Started
    std::uint32_t difficulty_bits = 0;  // with Started
};

// Only the address can fail, on its prefix: thread count and difficulty texts that are
// not numbers fall back to their defaults, as parse_thread_count and
// parse_difficulty_bits do.
MiningStartOutcome check_mining_start(std::string_view address, std::string_view threads_text,
                                      std::string_view difficulty_text);

// The status text for an outcome.
std::string mining_start_text(const MiningStartOutcome& outcome);
