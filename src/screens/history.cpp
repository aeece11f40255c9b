#include "app/format.h"
#include "screens/screens.h"

namespace {

void history_row(const TransactionRecord& record)
{
    ui::begin_group();
    ui::begin_row(ui::text_height(ui::Style::Body));
    ui::label(record.incoming ? "📥" : "📤");
    ui::colored_label(format_amount(record.amount), record.incoming ? ui::ACTIVE_GREEN : ui::OUTGOING_RED);
    ui::label(record.detail);
    ui::end_row();
    ui::end_group();
}

}  // namespace

void show_history(const WalletState& wallet)
{
    ui::heading("Transaction History");
    ui::space(10);

    if (wallet.transactions.empty()) {
        ui::label("No transactions yet");
        return;
    }
    // Every record is a frame around one row of body text: all are as tall, which lets
    // a long history lay out only the rows in view.
    ui::clipped_rows(wallet.transactions.size(), ui::group_height(ui::text_height(ui::Style::Body)),
                     [&](std::size_t i) { history_row(wallet.transactions[i]); });
}
