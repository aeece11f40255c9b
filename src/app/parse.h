#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The whole text as one decimal number: an optional sign, then digits with an optional
// point (at least one digit) and an optional exponent, or inf / infinity in any case.
// Spaces, grouping, a decimal comma, hexadecimal, nan and the empty text are not numbers.
std::optional<double> parse_decimal(std::string_view text);

// An optional "+" and one or more ASCII digits, nothing else, within the type's range.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max = UINT64_MAX);

// The mining form's presets. Its fields start at the defaults, and a text that is not
// a number falls back to them.
inline constexpr std::uint64_t DEFAULT_THREAD_COUNT = 4;
inline constexpr std::uint32_t EASY_DIFFICULTY_BITS = 520093695;    // 0x1EFFFFFF
inline constexpr std::uint32_t NORMAL_DIFFICULTY_BITS = 486604799;  // 0x1D00FFFF
inline constexpr std::uint32_t DEFAULT_DIFFICULTY_BITS = EASY_DIFFICULTY_BITS;

// The mining form's numbers, with their silent fallbacks.
std::uint64_t parse_thread_count(std::string_view text);
std::uint32_t parse_difficulty_bits(std::string_view text);
