#pragma once

#include "app/wallet_app.h"

// What the Mining screen's start and stop button does, which the tray's menu does too:
// with mining off, the form is checked and the start worker spawned with its fields;
// with mining on, the stop worker. Either way the status text tells what happened.
void toggle_mining(WalletApp& app, bool mining_now);
