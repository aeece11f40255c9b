// The status bar along the window's bottom edge: the balance, the hash rate while the
// node mines, and the status text a screen's button set.
#include "app/format.h"
#include "screens/screens.h"
#include "ui/panels.h"
#include "ui/widgets.h"

void show_status_bar(const WalletApp& app, const WalletState& wallet, const MiningStatus& mining)
{
    ui::begin_bar(ui::STATUS_PANEL, ui::Edge::Bottom, ui::text_height(ui::Style::Body));
    ui::label(balance_text(wallet.balance), ui::STATUS_BALANCE);
    if (mining.is_mining) {
        ui::separator();
        ui::colored_label(mining_rate_text(mining.hash_rate), ui::ACTIVE_GREEN, ui::STATUS_HASH_RATE);
    }
    if (!app.status_message.empty()) {
        ui::separator();
        ui::colored_label(app.status_message, ui::STATUS_GREEN, ui::STATUS_TEXT);
    }
    ui::end_bar();
}
