#include "screens.h"

void show_send(WalletApp&, const ui::Region&, const WalletState&)
{
    ui::heading("Send ZELK");
    ui::space(10);
}
