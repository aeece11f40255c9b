#pragma once

// The words beside the Mining screen's hash-rate line, and the line's name for a screen
// reader: the same figures, in the screen's 2-decimal format.

#include <optional>
#include <string>

#include "api/wallet_state.h"

struct HashRateFigures {
    double now = 0.0;
    double lowest = 0.0;
    double highest = 0.0;
};
// None before the first reply.
std::optional<HashRateFigures> hash_rate_figures(const HashRateHistory& history);

// "30673556.43 H/s"
std::string hash_rate_text(double rate);
// "Hash rate, last 2 minutes: now … H/s, lowest … H/s, highest … H/s", from the figures
// the screen writes beside the line.
std::string hash_rate_plot_name(const std::optional<HashRateFigures>& figures);
