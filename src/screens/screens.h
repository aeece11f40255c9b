#pragma once

// The six screens of the central area. Each draws its whole content for this frame
// from the application object and the frame's snapshots, and acts on this frame's
// clicks; none keeps state of its own or waits for the network.

#include <string>

#include "app/wallet_app.h"
#include "ui/panels.h"
#include "ui/widgets.h"

void show_overview(WalletApp& app, const ui::Region& region, const WalletState& wallet, const MiningStatus& mining);
void show_send(WalletApp& app, const ui::Region& region, const WalletState& wallet);
void show_receive(const ui::Region& region, const WalletState& wallet, std::string& status_message);
void show_history(const ui::Region& region, const WalletState& wallet);
void show_mining(WalletApp& app, const ui::Region& region, const MiningStatus& mining);
void show_settings(WalletApp& app, const ui::Region& region);
