#include <imgui.h>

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
    // Every row has the same height, so only the rows inside the scroll area's view are
    // laid out; the others keep their place, and the list scrolls as if all were drawn.
    float pitch = ui::text_height(ui::Style::Body) + 2 * ui::group_frame_margin() + ImGui::GetStyle().ItemSpacing.y;
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(wallet.transactions.size()), pitch);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            history_row(wallet.transactions[static_cast<size_t>(i)]);
        }
    }
}
