/*
 * Draws the balance, three counters, the wallet address and a refresh button from the frame's
 * snapshots. Rows and groups are given their size before their content, so one helper works out a
 * counter's height for both the row and each frame in it. Refreshing hands the shared wallet state
 * to spawn_balance_refresh, and a new balance shows once a later snapshot holds it.
 */
#include <algorithm>

#include "app/balance_worker.h"
#include "app/format.h"
#include "screens/screens.h"

namespace {

float counter_content_height(ui::Style value_style)
{
    return ui::stacked_height({ui::text_height(ui::Style::Body), ui::text_height(value_style)});
}

// A framed counter: its caption above its value, centred on each other.
void counter(const char* caption, const std::string& value, ui::Style value_style, const ui::Rgb* color = nullptr)
{
    // The wider text sets the column: "Transactions" over "7" takes the caption's width.
    float width = std::max(ui::text_width(caption, ui::Style::Body), ui::text_width(value, value_style));
    ui::begin_group(0, counter_content_height(value_style));
    ui::begin_column(width);
    ui::label(caption);
    ui::styled_label(value, value_style, color);
    ui::end_column();
    ui::end_group();
}

}  // namespace

void show_overview(WalletApp& app, const ui::Region& region, const WalletState& wallet, const MiningStatus& mining)
{
    ui::heading("Wallet Overview");
    ui::space(10);

    // The margin is taken off both sides: a region 600 wide with a margin of 8 leaves 584.
    float inner_width = region.width - 2 * ui::group_margin();
    ui::begin_group(inner_width);
    ui::begin_column(inner_width);
    ui::heading("Balance");
    ui::styled_label(format_amount(wallet.balance), ui::Style::Balance, &ui::BALANCE_BLUE);
    ui::end_column();
    ui::end_group();
    ui::space(10);

    // The "Mining" counter's value is a label, shorter than the others' headings.
    ui::begin_row(ui::group_height(counter_content_height(ui::Style::Heading)));
    counter("Transactions", std::to_string(wallet.transactions.size()), ui::Style::Heading);
    if (mining.is_mining) {
        counter("Mining", "Active", ui::Style::Body, &ui::ACTIVE_GREEN);
    } else {
        counter("Mining", "Inactive", ui::Style::Body);
    }
    counter("Blocks Found", std::to_string(mining.blocks_found), ui::Style::Heading);
    ui::end_row();
    ui::space(10);

    ui::begin_group();
    ui::label("Address:");
    ui::describe_next("Copies the wallet address to the clipboard");
    if (ui::address_row(wallet.address, "📋")) app.status_message = "Address copied!";
    ui::end_group();
    ui::space(10);

    if (ui::button("🔄 Refresh Balance")) {
        // The lambda returns the address by value, so the refresh gets its own copy and not a
        // reference into the shared state.
        std::string address = app.wallet.read([](const WalletState& w) { return w.address; });
        spawn_balance_refresh(address, app.wallet, app.worker_settings);
        app.status_message = "🔄 Refreshing...";
    }
}
