#include "screens/window.h"

#include "screens/screens.h"
#include "ui/keyboard.h"
#include "ui/panels.h"
#include "ui/widgets.h"

namespace {

int place_of(Tab tab)
{
    int at = 0;
    while (TABS[at].tab != tab) ++at;
    return at;
}

void draw_top_bar(WalletApp& app)
{
    ui::begin_bar(ui::MENU_PANEL, ui::Edge::Top, ui::text_height(ui::Style::Heading));
    ui::heading("🪙 ZELK Wallet v2.0");
    ui::separator();
    for (const TabEntry& entry : TABS) {
        if (ui::page_tab(entry.label, app.current_tab == entry.tab)) app.current_tab = entry.tab;
    }
    ui::end_bar();
}

void draw_central(WalletApp& app, const WalletState& wallet, const MiningStatus& mining)
{
    float top = ui::bar_height(ui::text_height(ui::Style::Heading));
    float bottom = ui::bar_height(ui::text_height(ui::Style::Body));
    ui::begin_central(ui::CENTRAL_PANEL, top, bottom, static_cast<int>(app.current_tab));
    switch (app.current_tab) {
    case Tab::Overview: show_overview(app, ui::Region{ui::content_width()}, wallet, mining); break;
    case Tab::Send: show_send(app, wallet); break;
    case Tab::Receive: show_receive(wallet, app.status_message); break;
    case Tab::History: show_history(wallet); break;
    case Tab::Mining: show_mining(app, mining); break;
    case Tab::Settings: show_settings(app); break;
    }
    ui::end_central();
}

}  // namespace

std::chrono::nanoseconds draw_frame(WalletApp& app)
{
    // One lock at a time, each held only for the copy.
    WalletState wallet = app.wallet.snapshot();
    MiningStatus mining = app.mining_status.snapshot();

    // Before the top bar, so that the tab the keyboard chose shows selected in this frame, and
    // before the screen, so that a field of the old one never sees the key.
    app.current_tab = TABS[ui::chosen_tab(place_of(app.current_tab), static_cast<int>(TABS.size()))].tab;
    draw_top_bar(app);
    show_status_bar(app, wallet, mining);
    draw_central(app, wallet, mining);
    return REPAINT_INTERVAL;
}
