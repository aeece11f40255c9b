#include "screens.h"

void show_history(const ui::Region&, const WalletState&)
{
    ui::heading("Transaction History");
    ui::space(10);
}
