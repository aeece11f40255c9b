#pragma once

// Waiting for what another thread or process does, without fixing how long it takes.
// Header-only and free of the project's libraries, so that every test executable,
// the local node's too, polls the same way.

#include <chrono>
#include <thread>

// Polls `condition` until it holds or `limit` passes; returns whether it held.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}
