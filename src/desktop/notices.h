#pragma once

// When the wallet tells the desktop something happened while its window was not looked
// at: the first block found after mining starts, more found (at most once a minute), and
// mining stopped by the node rather than the user.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace desktop {

using Clock = std::chrono::steady_clock;

inline constexpr Clock::duration MORE_BLOCKS_SPACING = std::chrono::minutes(1);

struct Notice {
    std::string summary, body;
    bool operator==(const Notice&) const = default;
};

// What a frame knows, read off the mining cell, the app and the window.
struct NoticeFacts {
    bool mining = false;
    std::uint64_t blocks_found = 0;
    double hash_rate = 0.0;
    std::uint64_t stops_asked = 0;  // how many times the user asked mining to stop
    bool looked_at = false;         // the window is shown and has the keyboard
    Clock::time_point now{};
};

// What has been seen and told since mining started.
struct Notices {
    bool mining = false;
    std::uint64_t stops_asked = 0;  // the user's count when the run began
    std::uint64_t run_start = 0;    // the node's count of blocks when the run began
    std::uint64_t blocks_seen = 0;  // its count when the user last saw or was told of it
    bool first_told = false;        // the run's first block was seen or told
    std::optional<Clock::time_point> last_told;  // when the run's last block notice went out
};

// The notification the facts call for, if any; remembers what was told.
std::optional<Notice> next_notice(Notices& notices, const NoticeFacts& facts);

}  // namespace desktop
