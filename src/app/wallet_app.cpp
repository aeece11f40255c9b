/*
 * Generates one address and gives it to both the wallet and the mining form.
 */
#include "app/wallet_app.h"

#include "app/address.h"

WalletApp::WalletApp()
{
    std::string address = generate_address();
    wallet = SharedCell<WalletState>(WalletState{address, 0.0, {}});
    mining_status = SharedCell<MiningStatus>(MiningStatus{});
    mining_address = address;
}
