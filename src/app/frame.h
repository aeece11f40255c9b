#pragma once

#include <chrono>

#include "wallet_app.h"

// Without input the window is redrawn once a second, which is also the longest a
// worker's result waits before it shows.
inline constexpr std::chrono::nanoseconds REPAINT_INTERVAL = std::chrono::seconds(1);

// The frame function: snapshots, top bar, status bar, the selected screen. Runs inside
// a toolkit frame on the interface thread; returns when the next frame is due at the
// latest.
std::chrono::nanoseconds draw_frame(WalletApp& app);
