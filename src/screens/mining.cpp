#include "screens.h"

void show_mining(WalletApp&, const ui::Region&, const MiningStatus&)
{
    ui::heading("⛏️ Mining");
    ui::space(10);
}
