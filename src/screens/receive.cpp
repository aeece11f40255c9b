/*
 * Shows the wallet address in a framed group and, when its button is clicked, copies it and
 * reports that in the status text.
 */
#include "screens/screens.h"

void show_receive(const WalletState& wallet, std::string& status_message)
{
    ui::heading("Receive ZELK");
    ui::space(10);

    ui::begin_group();
    ui::label("Your Address:");
    ui::space(5);
    ui::describe_next("Copies the wallet address to the clipboard");
    if (ui::address_row(wallet.address, "📋 Copy")) status_message = "Address copied!";
    ui::end_group();
}
