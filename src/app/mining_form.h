#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The mining form's presets. Its fields start at the defaults, and a text that is not
// a number falls back to them.
inline constexpr std::uint64_t DEFAULT_THREAD_COUNT = 4;
inline constexpr std::uint32_t EASY_DIFFICULTY_BITS = 520093695;    // 0x1EFFFFFF
inline constexpr std::uint32_t NORMAL_DIFFICULTY_BITS = 486604799;  // 0x1D00FFFF
inline constexpr std::uint32_t DEFAULT_DIFFICULTY_BITS = EASY_DIFFICULTY_BITS;

// The mining form's numbers, with their silent fallbacks.
std::uint64_t parse_thread_count(std::string_view text);
std::uint32_t parse_difficulty_bits(std::string_view text);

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
