#pragma once

// The six screens of the central area, and the status bar. Each draws its whole content
// for this frame from the application object and the frame's snapshots, and acts on
// this frame's clicks; none keeps state of its own or waits for the network.

#include <string>

#include "app/wallet_app.h"
#include "ui/panels.h"
#include "ui/widgets.h"

// Overview lays its two columns out in the width the central area leaves it.
void show_overview(WalletApp& app, const ui::Region& region, const WalletState& wallet, const MiningStatus& mining);
void show_send(WalletApp& app, const WalletState& wallet);
void show_receive(const WalletState& wallet, std::string& status_message);
void show_history(const WalletState& wallet);
void show_mining(WalletApp& app, const MiningStatus& mining);
void show_settings(WalletApp& app);

// The status bar, drawn each frame before the central area (status_bar.cpp).
void show_status_bar(const WalletApp& app, const WalletState& wallet, const MiningStatus& mining);
