#include "app/workers.h"

#include <system_error>
#include <thread>
#include <utility>

#include "api/node_api.h"

namespace {

// A thread the system refuses to start is skipped: the click has already set its
// status text, and nothing waits for the worker.
template <typename Work>
void spawn_detached(Work&& work)
{
    try {
        std::thread(std::forward<Work>(work)).detach();
    } catch (const std::system_error&) {
    }
}

}  // namespace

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

void spawn_mining_start(std::string api_url, std::string miner_address, std::uint64_t thread_count,
                        std::uint32_t difficulty_bits, SharedCell<MiningStatus> mining_status, WorkerSettings settings)
{
    MiningStartRequest request{difficulty_bits, std::move(miner_address), thread_count};
    spawn_detached([api_url = std::move(api_url), request = std::move(request), mining_status,
                    settings = std::move(settings)]() mutable {
        HttpClient client(settings.http);
        if (!client.ok()) return;
        if (post_mining_start(client, api_url, request) == StartOutcome::Accepted) {
            mining_status.update([](MiningStatus& m) { m.is_mining = true; });
        }
        // Polls until the node says mining has stopped; the pause runs from the end of
        // one status request to the start of the next.
        for (;;) {
            std::this_thread::sleep_for(settings.poll_interval);
            StatusOutcome reply = get_mining_status(client, api_url);
            if (!reply) continue;
            Polling next = mining_status.update([&](MiningStatus& m) { return apply_status_reply(m, *reply); });
            if (next == Polling::Ends) return;
        }
    });
}

void spawn_mining_stop(std::string api_url, SharedCell<MiningStatus> mining_status, WorkerSettings settings)
{
    spawn_detached([api_url = std::move(api_url), mining_status, settings = std::move(settings)]() mutable {
        HttpClient client(settings.http);
        if (!client.ok()) return;
        if (post_mining_stop(client, api_url) == StopOutcome::Answered) {
            mining_status.update([](MiningStatus& m) {
                m.is_mining = false;
                m.hash_rate = 0.0;
            });
        }
    });
}
