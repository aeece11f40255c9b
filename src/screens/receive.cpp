#include "screens.h"

void show_receive(const ui::Region&, const WalletState& wallet, std::string& status_message)
{
    ui::heading("Receive ZELK");
    ui::space(10);

    ui::begin_group_frame();
    ui::label("Your Address:");
    ui::space(5);
    ui::begin_row(ui::button_height());
    ui::mono_label(wallet.address);
    if (ui::button("📋 Copy")) {
        ui::copy_to_clipboard(wallet.address);
        status_message = "Address copied!";
    }
    ui::end_row();
    ui::end_group_frame();
}
