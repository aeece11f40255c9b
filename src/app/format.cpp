#include "app/format.h"

#include <charconv>

std::string format_fixed(double value, int decimals)
{
    // The largest double has 309 integer digits; room for sign, point and decimals.
    char buffer[400];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (ec != std::errc{}) return {};
    return std::string(buffer, end);
}

std::string format_amount(double value) { return format_fixed(value, 8) + " ZELK"; }

std::string balance_text(double balance) { return "Balance: " + format_amount(balance); }

std::string mining_rate_text(double hash_rate) { return "⛏️ Mining: " + format_fixed(hash_rate, 1) + " H/s"; }
