#include "app/format.h"
#include "screens.h"

namespace {

void history_row(const TransactionRecord& record)
{
    ui::begin_group_frame();
    ui::begin_row(ui::text_height(ui::Style::Body));
    ui::label(record.incoming ? "📥" : "📤");
    ui::colored_label(format_amount(record.amount), record.incoming ? ui::ACTIVE_GREEN : ui::OUTGOING_RED);
    ui::label(record.detail);
    ui::end_row();
    ui::end_group_frame();
}

}  // namespace

void show_history(const ui::Region&, const WalletState& wallet)
{
    ui::heading("Transaction History");
    ui::space(10);

    if (wallet.transactions.empty()) {
        ui::label("No transactions yet");
        return;
    }
    // Every record is a frame around one row of body text: all are as tall, which lets
    // a long history lay out only the rows in view.
    ui::clipped_rows(wallet.transactions.size(), ui::group_frame_height(ui::text_height(ui::Style::Body)),
                     [&](std::size_t i) { history_row(wallet.transactions[i]); });
}
