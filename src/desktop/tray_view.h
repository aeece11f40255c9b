#pragma once

// What the tray shows of the wallet: the status bar's figures as its tooltip, and the
// menu's entries, which name what each would do now.

#include <string>
#include <vector>

namespace desktop {

// What the user can ask from the tray icon, its menu or a notification.
enum class Request {
    ToggleWindow,  // the icon activated: shown, the window hides; hidden, it shows and is raised
    ShowWindow,
    HideWindow,
    ToggleMining,  // what the Mining screen's start and stop button does
    Quit,          // as closing the window
};

struct TrayView {
    std::vector<std::string> lines;  // the tooltip: the balance, the hash rate while mining, the status text
    bool window_shown = true;
    bool mining = false;
    bool operator==(const TrayView&) const = default;
};

TrayView tray_view(double balance, bool mining, double hash_rate, const std::string& status_text, bool window_shown);

// The menu, top to bottom; a separator has an empty label and no request.
struct MenuEntry {
    std::string label;
    Request request = Request::Quit;
    bool separator = false;
};
std::vector<MenuEntry> tray_menu(const TrayView& view);

// The tooltip's lines as one text, for systems whose tooltip is one plain string.
std::string tooltip_text(const TrayView& view);

}  // namespace desktop
