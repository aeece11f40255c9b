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
