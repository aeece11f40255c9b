#include <algorithm>
#include <cstdio>
#include <system_error>

#include <gtest/gtest.h>

#include "app/balance_worker.h"
#include "app/format.h"
#include "app/mining_worker.h"
#include "app/wallet_app.h"
#include "support/process_end.h"
#include "support/process_limits.h"
#include "support/test_support.h"

using namespace std::chrono_literals;

namespace {

// Lets every mining worker polling `server` see "stopped" and end, so none outlives its test.
void end_mining_workers(TestServer& server, const SharedCell<MiningStatus>& mining)
{
    server.script("GET", "/api/mining/status", {200, R"({"is_mining":false})"});
    EXPECT_TRUE(workers_ended(mining)) << "the mining workers ended";
}

}  // namespace

TEST(BalanceWorker, WritesOnlyABalanceTheNodeGave)
{
    struct Case {
        int status;  // 0: no node at all
        const char* body;
        double expected;
    };
    const Case cases[] = {
        {200, R"({"balance":12.5})", 12.5},
        {200, "{}", 7.0},
        {404, R"({"balance":12.5})", 7.0},
        {0, "", 7.0},
    };
    for (const Case& c : cases) {
        TestServer server;
        WorkerSettings settings = loopback_worker_settings(server);
        RefusedPort refused;
        if (c.status == 0) settings.balance_base = refused.url() + "/api";
        server.script("GET", "/api/address/" + TEST_ADDRESS + "/balance", {c.status, c.body});
        SharedCell<WalletState> wallet(WalletState{TEST_ADDRESS, 7.0, {}});

        spawn_balance_refresh(TEST_ADDRESS, wallet, settings);
        ASSERT_TRUE(workers_ended(wallet)) << c.status << " " << c.body;
        EXPECT_EQ(server.requests().size(), c.status == 0 ? 0u : 1u) << c.status << " " << c.body;
        EXPECT_EQ(wallet.snapshot().balance, c.expected) << c.status << " " << c.body;
    }
}

TEST(BalanceWorker, AlwaysAsksTheBuiltInBaseWithItsOwnCopyOfTheAddress)
{
    TestServer server;
    server.script("GET", "/api/address/" + TEST_ADDRESS + "/balance", {200, "[3]"});
    SharedCell<WalletState> wallet(WalletState{TEST_ADDRESS, 0.0, {}});
    std::string address = TEST_ADDRESS;
    spawn_balance_refresh(address, wallet, loopback_worker_settings(server));
    address.clear();
    EXPECT_TRUE(eventually([&] { return wallet.snapshot().balance == 3.0; }));
    // A constant all the same: the built-in node's port is fixed, and a hermetic test
    // cannot listen there to show where the product's refresh goes.
    EXPECT_EQ(WalletApp().worker_settings.balance_base, DEFAULT_API_URL) << "what the Overview hands the worker";
}

TEST(MiningWorker, RejectedStartStillPollsAndTakesTheNodesWord)
{
    TestServer server;
    std::string base = server.url() + "/api";
    server.script("POST", "/api/mining/start", {404, ""});
    server.script("GET", "/api/mining/status", {200, R"({"hash_rate":5})"});
    SharedCell<MiningStatus> mining;

    spawn_mining_start(base, "ZELK_m", 2, 7, mining, loopback_worker_settings(server));
    ASSERT_TRUE(eventually([&] { return server.count("GET", "/api/mining/status") >= 2; }));
    EXPECT_FALSE(mining.snapshot().is_mining);
    EXPECT_EQ(mining.snapshot().hash_rate, 5.0);

    server.script("GET", "/api/mining/status", {200, R"({"is_mining":true,"hash_rate":1234.5,"blocks_found":3})"});
    EXPECT_TRUE(eventually([&] { return mining.snapshot().is_mining; }));
    EXPECT_EQ(mining.snapshot().blocks_found, 3u);
    EXPECT_EQ(server.requests()[0].body, R"({"difficulty_bits":7,"miner_address":"ZELK_m","thread_count":2})");
    end_mining_workers(server, mining);
}

TEST(MiningWorker, EndsOnStoppedAndPollsOverOneConnectionAtItsPace)
{
    TestServer server;
    std::string base = server.url() + "/api";
    server.script("POST", "/api/mining/start", {200, ""});
    ScriptedReply slow{200, R"({"is_mining":true})"};
    slow.before_headers = 100ms;
    server.script("GET", "/api/mining/status", slow);
    SharedCell<MiningStatus> mining;

    spawn_mining_start(base, "ZELK_m", 1, 1, mining, loopback_worker_settings(server));
    EXPECT_TRUE(eventually([&] { return mining.snapshot().is_mining; }));
    ASSERT_TRUE(eventually([&] { return server.count("GET", "/api/mining/status") >= 4; }));
    server.script("GET", "/api/mining/status", {200, R"({"is_mining":false,"hash_rate":99,"blocks_found":9})"});
    ASSERT_TRUE(workers_ended(mining)) << "the worker ended on the first \"stopped\"";
    EXPECT_FALSE(mining.snapshot().is_mining);
    EXPECT_EQ(mining.snapshot().blocks_found, 0u);

    std::vector<RecordedRequest> got = server.requests();
    for (size_t i = 1; i < got.size(); ++i) {
        EXPECT_EQ(got[i].client_port, got[0].client_port) << "one connection for the worker's requests";
        // The pause starts when the previous reply has arrived (100 ms after its request).
        if (i >= 2) EXPECT_GE(got[i].arrived - got[i - 1].arrived, 150ms);
    }
}

TEST(MiningWorker, EachReplyWhileMiningIsOnePointOfTheLineAndTheLastSixtyStay)
{
    // Short runs keep every point; a long one keeps its newest sixty, oldest first. The
    // "stopped" reply that ends a run adds none, and the line stays as it was.
    for (std::size_t replies : {std::size_t{3}, HASH_RATE_POINTS + 7}) {
        TestServer server;
        server.script("POST", "/api/mining/start", {200, ""});
        std::vector<ScriptedReply> script;
        std::vector<double> rates;
        for (std::size_t i = 0; i < replies; ++i) {
            rates.push_back(1000.0 + 37.0 * static_cast<double>(i % 5) + static_cast<double>(i) / 4.0);
            script.push_back({200, R"({"is_mining":true,"hash_rate":)" + format_fixed(rates.back(), 2) + "}"});
        }
        script.push_back({200, R"({"is_mining":false,"hash_rate":1})"});
        server.script("GET", "/api/mining/status", script);
        SharedCell<MiningStatus> mining;

        spawn_mining_start(server.url() + "/api", "ZELK_m", 1, 1, mining, loopback_worker_settings(server));
        ASSERT_TRUE(workers_ended(mining)) << replies;
        ASSERT_EQ(server.count("GET", "/api/mining/status"), replies + 1);

        HashRateHistory line = mining.snapshot().hash_rates;
        std::size_t kept = std::min(replies, HASH_RATE_POINTS);
        ASSERT_EQ(line.size(), kept) << replies;
        for (std::size_t i = 0; i < kept; ++i) EXPECT_EQ(line[i], rates[replies - kept + i]) << i << " of " << replies;
    }
}

TEST(MiningWorker, PausesBeforeItsFirstStatusRequestToo)
{
    TestServer server;
    std::string base = server.url() + "/api";
    server.script("POST", "/api/mining/start", {200, ""});
    server.script("GET", "/api/mining/status", {200, R"({"is_mining":false})"});
    SharedCell<MiningStatus> mining;
    WorkerSettings settings = loopback_worker_settings(server);
    settings.poll_interval = 1s;

    spawn_mining_start(base, "ZELK_m", 1, 1, mining, settings);
    ASSERT_TRUE(eventually([&] { return server.count("GET", "/api/mining/status") == 1; }));
    std::vector<RecordedRequest> got = server.requests();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].path, "/api/mining/start");
    EXPECT_GE(got[1].arrived - got[0].arrived, settings.poll_interval) << "a pause between start and first poll";
}

// The one figure kept as a constant: that the screens' workers pause this long is shown
// from below (the interface tests), and showing it from above would time the machine.
TEST(MiningWorker, TheStatusPollIntervalIsTwoSeconds) { EXPECT_EQ(STATUS_POLL_INTERVAL, 2s); }

TEST(StopWorker, AnyReplyStopsAndANodeStillMiningTurnsItBackOn)
{
    TestServer server;
    std::string base = server.url() + "/api";
    server.script("POST", "/api/mining/start", {200, ""});
    server.script("GET", "/api/mining/status", {200, R"({"is_mining":true,"hash_rate":10,"blocks_found":4})"});
    server.script("POST", "/api/mining/stop", {500, "broken"});
    MiningStatus before{false, 10.0, 4};
    before.hash_rates.add(7.5);
    SharedCell<MiningStatus> mining(before);
    WorkerSettings settings = loopback_worker_settings(server);
    // The stop lands in the pause before the first poll, and its "false" shows only until
    // that poll: a pause of many seconds, so that a busy machine under a sanitizer sees it.
    settings.poll_interval = 10s;
    const auto after_a_poll = settings.poll_interval + 20s;

    spawn_mining_start(base, "ZELK_m", 1, 1, mining, settings);
    ASSERT_TRUE(eventually([&] { return mining.snapshot().is_mining; })) << "the start was accepted";
    spawn_mining_stop(base, mining, settings);
    ASSERT_TRUE(eventually([&] { return !mining.snapshot().is_mining; })) << "the stop's reply was taken";
    EXPECT_EQ(mining.snapshot().hash_rate, 0.0);
    EXPECT_EQ(mining.snapshot().blocks_found, 4u);
    ASSERT_EQ(mining.snapshot().hash_rates.size(), 1u) << "the line stays as the run left it";
    EXPECT_EQ(mining.snapshot().hash_rates[0], 7.5);
    EXPECT_EQ(server.count("GET", "/api/mining/status"), 0u) << "stopped before the first poll";

    EXPECT_TRUE(eventually([&] { return mining.snapshot().is_mining; }, after_a_poll)) << "the poll says true again";
    EXPECT_EQ(mining.snapshot().hash_rate, 10.0);
    server.script("GET", "/api/mining/status", {200, R"({"is_mining":false})"});
    EXPECT_TRUE(eventually([&] { return mining.holders() == 1; }, after_a_poll)) << "the mining worker ended";
}

TEST(StopWorker, NoReplyChangesNothing)
{
    SharedCell<MiningStatus> mining(MiningStatus{true, 3.0, 1});
    TestServer server;
    RefusedPort refused;
    spawn_mining_stop(refused.url() + "/api", mining, loopback_worker_settings(server));
    ASSERT_TRUE(workers_ended(mining));
    EXPECT_TRUE(mining.snapshot().is_mining);
    EXPECT_EQ(mining.snapshot().hash_rate, 3.0);
}

TEST(MiningWorker, KeepsItsBaseWhenTheSettingChangesAndTwoClicksStartTwo)
{
    TestServer old_node, new_node;
    for (TestServer* node : {&old_node, &new_node}) {
        node->script("POST", "/api/mining/start", {200, ""});
        node->script("POST", "/api/mining/stop", {200, ""});
        node->script("GET", "/api/mining/status", {200, R"({"is_mining":true})"});
    }
    SharedCell<MiningStatus> mining;
    std::string api_url = old_node.url() + "/api";
    spawn_mining_start(api_url, "ZELK_m", 1, 1, mining, loopback_worker_settings(old_node));
    spawn_mining_start(api_url, "ZELK_m", 1, 1, mining, loopback_worker_settings(old_node));
    api_url = new_node.url() + "/api";
    spawn_mining_stop(api_url, mining, loopback_worker_settings(new_node));

    ASSERT_TRUE(eventually([&] { return new_node.count("POST", "/api/mining/stop") == 1; }));
    ASSERT_TRUE(eventually([&] { return old_node.count("GET", "/api/mining/status") >= 6; }));
    EXPECT_EQ(old_node.count("POST", "/api/mining/start"), 2u);
    EXPECT_EQ(old_node.count("POST", "/api/mining/stop"), 0u);
    EXPECT_EQ(new_node.count("GET", "/api/mining/status"), 0u);
    EXPECT_EQ(new_node.count("POST", "/api/mining/start"), 0u);
    end_mining_workers(old_node, mining);
}

// A worker on a base that is not a URL never ends: it runs in a process of its own and
// ends with it. A second worker, on a real node at the same pace, shows how far the
// first has come: by its tenth poll the first has had as many turns to write or give up.
[[noreturn]] void start_on_an_invalid_base()
{
    TestServer node;
    node.script("POST", "/api/mining/start", {200, ""});
    node.script("GET", "/api/mining/status", {200, R"({"is_mining":true,"hash_rate":9})"});
    WorkerSettings settings = loopback_worker_settings(node);
    SharedCell<MiningStatus> invalid(MiningStatus{false, 3.0, 1});
    SharedCell<MiningStatus> paced;
    spawn_mining_start("not a url", "ZELK_m", 1, 1, invalid, settings);
    spawn_mining_start(node.url() + "/api", "ZELK_m", 1, 1, paced, settings);

    if (!eventually([&] { return node.count("GET", "/api/mining/status") >= 10; })) {
        std::fprintf(stderr, "the worker on the real node polled %llu times\n",
                     static_cast<unsigned long long>(node.count("GET", "/api/mining/status")));
        end_process_now(2);
    }
    MiningStatus after = invalid.snapshot();
    if (after.is_mining || after.hash_rate != 3.0 || after.blocks_found != 1) {
        std::fprintf(stderr, "the cell changed: %d %g %llu\n", after.is_mining, after.hash_rate,
                     static_cast<unsigned long long>(after.blocks_found));
        end_process_now(3);
    }
    if (invalid.holders() != 2) {
        std::fprintf(stderr, "the worker on the invalid base has ended\n");
        end_process_now(4);
    }
    end_process_now(0);
}

TEST(MiningWorker, AnInvalidBaseChangesNothingAndKeepsRetrying)
{
    // A fresh process rather than a fork: the test program may have threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(start_on_an_invalid_base(), testing::ExitedWithCode(0), "");
}

// With no address space left for a thread's stack the system refuses every new
// thread; the spawns must return quietly instead of throwing out of a click.
[[noreturn]] void spawn_with_threads_refused()
{
    SharedCell<WalletState> wallet;
    SharedCell<MiningStatus> mining;
    leave_address_space(1u << 20);
    // Stacks the C library cached from earlier threads need no new address space, so
    // threads that stay alive use them up until the system refuses one.
    bool refused = false;
    for (int i = 0; i < 1000 && !refused; ++i) {
        try {
            std::thread([] { std::this_thread::sleep_for(24h); }).detach();
        } catch (const std::system_error&) {
            refused = true;
        }
    }
    spawn_balance_refresh(TEST_ADDRESS, wallet);
    spawn_mining_start("http://127.0.0.1:1/api", "ZELK_m", 1, 1, mining);
    spawn_mining_stop("http://127.0.0.1:1/api", mining);
    end_process_now(refused ? 0 : 3);
}

TEST(SpawnRefused, ThreadsTheSystemRefusesAreSkipped)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's reserved address space leaves no room to refuse threads by";
#endif
    if (const char* why = address_space_cap_missing()) GTEST_SKIP() << why;
    EXPECT_EXIT(spawn_with_threads_refused(), testing::ExitedWithCode(0), "");
}
