#pragma once

// What the window shell asks of the desktop's side of the wallet: the tray icon, its
// menu and the notifications. Nothing here draws; the shell carries out what the user
// asked from the tray, and hands over, after each frame, what the desktop is shown.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "desktop/notices.h"
#include "desktop/tray_view.h"

struct GLFWwindow;
struct WalletApp;

namespace desktop {

// What the tray's view was last made from.
struct TrayInputs {
    double balance = 0.0;
    bool mining = false;
    double hash_rate = 0.0;
    std::string status_text;
    bool window_shown = true;
};

// The shell's part, on the window's thread.
struct DesktopSide {
    Notices notices;
    TrayInputs inputs;
    bool view_handed = false;  // the tray has a view made from `inputs`
};

// What the window's state is when a frame ends.
struct WindowFacts {
    bool shown = true;     // mapped and not minimised
    bool focused = false;  // has the keyboard
};

// Starts the tray and notifications once the window exists: on Linux on the session
// bus's thread, where they wait for a tray host; on Windows in the notification area.
void start_desktop(GLFWwindow* window);

// Before the process ends: what the desktop shows of the wallet goes with it.
void end_desktop();

// What the user asked from the tray, a menu or a notification since the last call,
// oldest first; on the window's thread.
std::vector<Request> take_requests();

// After a frame: the tray's view, handed over only when a host shows it and the view
// changed, and a notification when the mining status calls for one.
void after_frame(DesktopSide& side, const WalletApp& app, const WindowFacts& window,
                 std::chrono::steady_clock::time_point now);

}  // namespace desktop
