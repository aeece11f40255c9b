#include "app/balance_worker.h"

#include <utility>

#include "api/node_api.h"

void spawn_balance_refresh(std::string address, SharedCell<WalletState> wallet, WorkerSettings settings)
{
    spawn_detached([address = std::move(address), wallet, settings = std::move(settings)]() mutable {
        HttpClient client(settings.http);
        BalanceOutcome outcome = fetch_balance(client, address, settings.balance_base);
        // Only a figure the node actually gave is shown: no reply is not a zero balance.
        if (outcome.kind == BalanceOutcome::Kind::Balance) {
            wallet.update([&](WalletState& w) { w.balance = outcome.value; });
        }
    });
}
