#include "screens.h"

void show_receive(const ui::Region&, const WalletState&, std::string&)
{
    ui::heading("Receive ZELK");
    ui::space(10);
}
