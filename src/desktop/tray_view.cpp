/*
 * Turns the wallet's figures into a TrayView, and that view into the menu and tooltip text the
 * tray shows. The functions keep no state, so equal views give equal menus.
 */
#include "desktop/tray_view.h"

#include "app/format.h"

namespace desktop {

TrayView tray_view(double balance, bool mining, double hash_rate, const std::string& status_text, bool window_shown)
{
    TrayView view;
    view.lines.push_back(balance_text(balance));
    if (mining) view.lines.push_back(mining_rate_text(hash_rate));
    if (!status_text.empty()) view.lines.push_back(status_text);
    view.window_shown = window_shown;
    view.mining = mining;
    return view;
}

std::vector<MenuEntry> tray_menu(const TrayView& view)
{
    // Order matters: ids are positions, and the separator counts, which makes Quit item 4 on the
    // session bus.
    return {
        view.window_shown ? MenuEntry{"Hide ZELK Wallet", Request::HideWindow}
                          : MenuEntry{"Show ZELK Wallet", Request::ShowWindow},
        {view.mining ? "Stop Mining" : "Start Mining", Request::ToggleMining},
        {"", Request::Quit, true},
        {"Quit", Request::Quit},
    };
}

std::string tooltip_text(const TrayView& view)
{
    std::string text;
    for (const std::string& line : view.lines) {
        // Breaks go between lines only, with none at the end.
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

}  // namespace desktop
