#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/wallet_app.h"

struct WindowOptions {
    int width, height;          // initial inner size, logical points
    int min_width, min_height;  // minimum inner size, logical points
};

// The wallet's one window; the end-to-end probe opens the same.
inline constexpr char APP_NAME[] = "ZELK Wallet";
inline constexpr WindowOptions WALLET_WINDOW{900, 700, 800, 600};

// The frame function: draws one frame, returns when the next one is due at the latest.
using FrameFunction = std::function<std::chrono::nanoseconds(WalletApp&)>;

// Opens the window with an OpenGL context, calls `create` once it exists, then runs
// the frame loop until the window is closed. Returns the window shell's description
// of what failed when the window or its context cannot be made.
std::optional<std::string> run_shell(const char* app_name, const WindowOptions& options,
                                     const std::function<std::unique_ptr<WalletApp>()>& create,
                                     const FrameFunction& frame);
