#include "screens.h"

void show_settings(WalletApp&, const ui::Region&)
{
    ui::heading("Settings");
    ui::space(10);
}
