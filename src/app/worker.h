#pragma once

// What every background worker shares: each node request runs on a detached thread of
// its own with copies of its inputs and its own reference to the one cell it writes. A
// write is a few plain stores under the cell's lock, never across a wait, and wakes the
// frame loop so the result shows on the next frame.

#include <chrono>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "api/http_client.h"
#include "api/wallet_state.h"

// How long the mining worker waits between two status requests.
inline constexpr std::chrono::milliseconds STATUS_POLL_INTERVAL = std::chrono::seconds(2);

// What tests shorten or redirect; the product always uses these defaults.
struct WorkerSettings {
    HttpSettings http;
    std::chrono::milliseconds poll_interval = STATUS_POLL_INTERVAL;
    std::string balance_base = DEFAULT_API_URL;
};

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
