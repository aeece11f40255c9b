#pragma once

#include <string>

// Fixed-point text with exactly `decimals` digits after the point, correctly rounded
// to nearest, no grouping, never an exponent (1e300 prints all its digits).
std::string format_fixed(double value, int decimals);

// A coin amount: 8 decimals and the ticker, "12.50000000 ZELK".
std::string format_amount(double value);

// The status bar's figures, which the tray's tooltip repeats.
std::string balance_text(double balance);        // "Balance: 12.50000000 ZELK"
std::string mining_rate_text(double hash_rate);  // "⛏️ Mining: 12.3 H/s"
