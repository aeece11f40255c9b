#include "app/hash_rate_plot.h"

#include <algorithm>

#include "app/format.h"

std::optional<HashRateFigures> hash_rate_figures(const HashRateHistory& history)
{
    if (history.size() == 0) return std::nullopt;
    HashRateFigures figures{history[history.size() - 1], history[0], history[0]};
    for (std::size_t i = 1; i < history.size(); ++i) {
        figures.lowest = std::min(figures.lowest, history[i]);
        figures.highest = std::max(figures.highest, history[i]);
    }
    return figures;
}

std::string hash_rate_text(double rate)
{
    return format_fixed(rate, 2) + " H/s";
}

std::string hash_rate_plot_name(const std::optional<HashRateFigures>& figures)
{
    if (!figures) return "Hash rate, last 2 minutes: no figures yet";
    return "Hash rate, last 2 minutes: now " + hash_rate_text(figures->now) + ", lowest " +
           hash_rate_text(figures->lowest) + ", highest " + hash_rate_text(figures->highest);
}
