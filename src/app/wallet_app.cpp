#include "wallet_app.h"

#include "address.h"

WalletApp::WalletApp()
{
    std::string address = generate_address();
    wallet = SharedCell<WalletState>(WalletState{address, 0.0, {}});
    mining_status = SharedCell<MiningStatus>(MiningStatus{});
    mining_address = address;
}
