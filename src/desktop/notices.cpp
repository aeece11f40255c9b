#include "desktop/notices.h"

#include "app/hash_rate_plot.h"

namespace desktop {
namespace {

std::string blocks(std::uint64_t count, const char* one, const char* many)
{
    return std::to_string(count) + (count == 1 ? one : many);
}

}  // namespace

std::optional<Notice> next_notice(Notices& notices, const NoticeFacts& facts)
{
    if (facts.mining && !notices.mining) {
        // A run begins: what the node had found before it is no news.
        notices = Notices{};
        notices.mining = true;
        notices.stops_asked = facts.stops_asked;
        notices.run_start = notices.blocks_seen = facts.blocks_found;
        return std::nullopt;
    }
    if (!facts.mining) {
        if (!notices.mining) return std::nullopt;
        notices.mining = false;
        if (facts.stops_asked != notices.stops_asked || facts.looked_at) return std::nullopt;
        return Notice{"Mining stopped", "The node stopped mining."};
    }
    // A node that counts each run from zero shows a smaller count after a restart.
    if (facts.blocks_found < notices.blocks_seen) notices.run_start = notices.blocks_seen = facts.blocks_found;
    std::uint64_t news = facts.blocks_found - notices.blocks_seen;
    if (news == 0) return std::nullopt;
    if (facts.looked_at) {
        // Seen in the window: the user knows of them.
        notices.blocks_seen = facts.blocks_found;
        notices.first_told = true;
        return std::nullopt;
    }
    if (!notices.first_told) {
        notices.first_told = true;
        notices.blocks_seen = facts.blocks_found;
        notices.last_told = facts.now;
        return Notice{"Block found", blocks(facts.blocks_found - notices.run_start, " block", " blocks") +
                                         " found since mining started, at " + hash_rate_text(facts.hash_rate) + "."};
    }
    // The rest wait for the minute to pass, and are told together.
    if (notices.last_told && facts.now - *notices.last_told < MORE_BLOCKS_SPACING) return std::nullopt;
    notices.blocks_seen = facts.blocks_found;
    notices.last_told = facts.now;
    return Notice{"More blocks found", blocks(news, " more block", " more blocks") + " found since the last notification."};
}

}  // namespace desktop
