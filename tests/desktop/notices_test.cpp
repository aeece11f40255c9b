// When a notification is due, over runs of mining as the frames see them.
#include "desktop/notices.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using desktop::NoticeFacts;

// One frame of a run: the facts the frame sees, and the notice that must come of them.
struct Step {
    bool mining;
    // The node's running total, not the run's own count. Notices tell differences: a run that
    // starts at 3 and reaches 6 has found 3 blocks. A total that falls, as from 3 to 0, becomes
    // the new base, so a following 1 is one block found.
    std::uint64_t blocks;
    // A total that never goes back: after a stop it stays at 1 through the next run. A rise during
    // the run marks the coming end as the user's own, so no "Mining stopped" follows.
    std::uint64_t stops;  // how many stops the user has asked for
    // True silences the frame and marks its blocks as seen. With 4 seen in the window, 6 seen away
    // from it is told as 2 more.
    bool looked_at;
    // Seconds from the start of the run. After a notice at 10, new blocks are held at 69 and told
    // at 70, once a full minute has passed.
    int second;
    std::string told;  // "summary: body", or empty for none
};

// The steps are in time order and build on each other, so changing one can change what the later
// ones must tell.
struct MiningRun {
    const char* why;
    std::vector<Step> steps;
};

// The node had found 3 blocks before each run, and mines at 12.5 H/s.
const std::vector<MiningRun> RUNS = {
    {"the first block away from the window, then nothing new",
     {{true, 3, 0, false, 0, ""},
      {true, 4, 0, false, 2, "Block found: 1 block found since mining started, at 12.50 H/s."},
      {true, 4, 0, false, 4, ""}}},
    {"several blocks in the first reply are counted together",
     {{true, 3, 0, false, 0, ""}, {true, 6, 0, false, 2, "Block found: 3 blocks found since mining started, at 12.50 H/s."}}},
    {"more blocks wait for the minute after the last notice, then are told together",
     {{true, 3, 0, false, 0, ""},
      {true, 4, 0, false, 10, "Block found: 1 block found since mining started, at 12.50 H/s."},
      {true, 5, 0, false, 30, ""},
      {true, 6, 0, false, 69, ""},
      {true, 7, 0, false, 70, "More blocks found: 3 more blocks found since the last notification."},
      {true, 8, 0, false, 131, "More blocks found: 1 more block found since the last notification."}}},
    {"blocks seen in the window are no news; the next ones away are more blocks",
     {{true, 3, 0, true, 0, ""},
      {true, 4, 0, true, 2, ""},
      {true, 4, 0, false, 4, ""},
      {true, 6, 0, false, 6, "More blocks found: 2 more blocks found since the last notification."}}},
    {"blocks held for the minute are dropped once the window is looked at",
     {{true, 3, 0, false, 0, ""},
      {true, 4, 0, false, 2, "Block found: 1 block found since mining started, at 12.50 H/s."},
      {true, 5, 0, false, 20, ""},
      {true, 5, 0, true, 30, ""},
      {true, 5, 0, false, 90, ""}}},
    {"the node stops by itself while the window is away",
     {{true, 3, 0, false, 0, ""}, {false, 3, 0, false, 2, "Mining stopped: The node stopped mining."}, {false, 3, 0, false, 4, ""}}},
    {"the user asked for the stop",
     {{true, 3, 0, false, 0, ""}, {true, 3, 1, false, 2, ""}, {false, 3, 1, false, 4, ""}}},
    {"the node stops while the window is looked at",
     {{true, 3, 0, false, 0, ""}, {false, 3, 0, true, 2, ""}}},
    {"a second run starts over: its first block is a first block again",
     {{true, 3, 0, false, 0, ""},
      {true, 4, 0, false, 2, "Block found: 1 block found since mining started, at 12.50 H/s."},
      {true, 4, 1, false, 4, ""},
      {false, 4, 1, false, 6, ""},
      {true, 4, 1, false, 8, ""},
      {true, 5, 1, false, 10, "Block found: 1 block found since mining started, at 12.50 H/s."}}},
    {"a node that counts each run from zero is followed down, not told of",
     {{true, 3, 0, false, 0, ""}, {true, 0, 0, false, 2, ""}, {true, 1, 0, false, 4, "Block found: 1 block found since mining started, at 12.50 H/s."}}},
    {"no mining, no notice, whatever the count",
     {{false, 0, 0, false, 0, ""}, {false, 9, 0, false, 2, ""}}},
};

TEST(Notices, EachRunTellsWhatTheUserMissedAndNothingElse)
{
    for (const MiningRun& run : RUNS) {
        // Carries what was seen and told from step to step. A new one for each run keeps one run's
        // blocks and minute of waiting out of the next.
        desktop::Notices notices;
        // A fixed point instead of the current time: the steps' seconds are exact and the test
        // never has to wait.
        desktop::Clock::time_point start{};
        int at = 0;
        for (const Step& step : run.steps) {
            // Filled by position, so the order here must match the members of NoticeFacts. The
            // rate is 12.5 throughout, which the first-block texts show as 12.50 H/s.
            NoticeFacts facts{step.mining, step.blocks, 12.5, step.stops, step.looked_at,
                              start + std::chrono::seconds(step.second)};
            std::optional<desktop::Notice> told = desktop::next_notice(notices, facts);
            // No notice becomes an empty string, so one that comes when none is due fails the same
            // comparison as a missing or wrong one.
            std::string text = told ? told->summary + ": " + told->body : "";
            EXPECT_EQ(text, step.told) << run.why << ", step " << at;
            ++at;
        }
    }
}

}  // namespace
