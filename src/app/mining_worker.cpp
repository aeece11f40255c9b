#include "app/mining_worker.h"

#include <thread>
#include <utility>

#include "api/node_api.h"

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
            Polling next = mining_status.update([&](MiningStatus& m) {
                Polling polling = apply_status_reply(m, *reply);
                // A point for each reply while mining runs; a stopped node's reply ends
                // the line where it was, for the user to look back at.
                if (polling == Polling::Continues) m.hash_rates.add(m.hash_rate);
                return polling;
            });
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
