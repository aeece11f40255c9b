#pragma once
// The window's content, laid out every frame: the top bar with the title and the tabs,
// the status bar (status_bar.cpp), and the central area with the selected screen.

#include <array>
#include <chrono>

#include "app/wallet_app.h"

// The tabs of the top bar, left to right, with their labels.
struct TabEntry {
    Tab tab;
    const char* label;
};
inline constexpr std::array<TabEntry, 6> TABS{{
    {Tab::Overview, "📊 Overview"},
    {Tab::Send, "📤 Send"},
    {Tab::Receive, "📥 Receive"},
    {Tab::History, "📜 History"},
    {Tab::Mining, "⛏️ Mining"},
    {Tab::Settings, "⚙️ Settings"},
}};

// Without input the window is redrawn once a second, which is also the longest a
// worker's result waits before it shows.
inline constexpr std::chrono::nanoseconds REPAINT_INTERVAL = std::chrono::seconds(1);

// The frame function: snapshots, top bar, status bar, the selected screen. Runs inside
// a toolkit frame on the interface thread; returns when the next frame is due at the
// latest.
std::chrono::nanoseconds draw_frame(WalletApp& app);
