#include "app/format.h"
#include "screens.h"

void show_history(const ui::Region&, const WalletState& wallet)
{
    ui::heading("Transaction History");
    ui::space(10);

    if (wallet.transactions.empty()) {
        ui::label("No transactions yet");
        return;
    }
    for (const TransactionRecord& record : wallet.transactions) {
        ui::begin_group_frame();
        ui::begin_row(ui::text_height(ui::Style::Body));
        ui::label(record.incoming ? "📥" : "📤");
        ui::colored_label(format_amount(record.amount), record.incoming ? ui::ACTIVE_GREEN : ui::OUTGOING_RED);
        ui::label(record.detail);
        ui::end_row();
        ui::end_group_frame();
    }
}
