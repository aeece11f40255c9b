#pragma once

// What the API and worker tests share: the address they ask a node about, and settings
// whose time-outs no busy machine runs into before a loopback server's reply.

#include <chrono>
#include <string>

#include "app/shared_cell.h"
#include "app/worker.h"
#include "support/eventually.h"
#include "support/test_server.h"

inline const std::string TEST_ADDRESS = "ZELK_0123456789abcdef0123456789abcdef";

// Far longer than a reply on 127.0.0.1 takes, however busy the machine.
inline constexpr std::chrono::milliseconds LOOPBACK_TIMEOUT = std::chrono::seconds(10);

inline HttpSettings loopback_http_settings()
{
    HttpSettings s;
    s.header_timeout = LOOPBACK_TIMEOUT;
    s.body_timeout = LOOPBACK_TIMEOUT;
    return s;
}

// Loopback time-outs, quick polling, and the balance asked of `balance_node`.
inline WorkerSettings loopback_worker_settings(const TestServer& balance_node)
{
    WorkerSettings s;
    s.http = loopback_http_settings();
    s.poll_interval = std::chrono::milliseconds(50);
    s.balance_base = balance_node.url() + "/api";
    return s;
}

// A worker lets go of its cell as it ends: once only the test's own reference is left,
// every worker handed `cell` has ended and nothing more can change it.
template <typename T>
bool workers_ended(const SharedCell<T>& cell)
{
    return eventually([&] { return cell.holders() == 1; });
}
