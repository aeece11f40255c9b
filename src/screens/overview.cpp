#include "screens.h"

void show_overview(WalletApp&, const ui::Region&, const WalletState&, const MiningStatus&)
{
    ui::heading("Wallet Overview");
    ui::space(10);
}
