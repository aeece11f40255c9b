// A node that misbehaves in every way we could think of: each scenario runs all four
// requests at once against it, while the interface keeps drawing frames and its own
// buttons start workers against the same node. Every outcome must be the documented
// one, no request may hang past its time-outs, and nothing may crash or leak (the
// sanitizer stages run this suite too).
#include <cinttypes>
#include <cstdio>
#include <future>
#include <limits>

#include <gtest/gtest.h>

#include "api/node_api.h"
#include "support/hostile_server.h"
#include "support/test_support.h"
#include "support/ui_harness.h"

using namespace std::chrono_literals;
using Kind = BalanceOutcome::Kind;

namespace {

const std::string GOOD_BODY = R"({"balance":1.5,"is_mining":true,"hash_rate":2,"blocks_found":4})";

// How a scenario's requests end. Most end by what the node does, and their time-outs
// are generous so that a busy machine cannot turn a reply into a time-out; the few that
// only a time-out can end get a short one for the part the node holds back, and a slow
// machine only makes it surer. The other part keeps its generous time-out: headers a
// busy machine sends late must not pass for a body that never came.
enum class Ends { ByTheNode, ByTheHeaderTimeOut, ByTheBodyTimeOut };

HttpSettings timeouts(Ends ends)
{
    HttpSettings s = loopback_http_settings();
    if (ends == Ends::ByTheHeaderTimeOut) s.header_timeout = 1s;
    if (ends == Ends::ByTheBodyTimeOut) s.body_timeout = 1s;
    return s;
}

// The requests of a scenario that read a reply's body: the direct balance and status,
// and the interface's Refresh.
constexpr int BODY_READERS = 3;

// How long this build takes, on this machine as busy as it is now, to read the deepest
// reply the body cap lets in: the heaviest work a scenario gives a request, and one that
// a sanitizer and a busy machine slow alike. Measured once, on a tenth of that reply
// (reading is linear in its length).
std::chrono::milliseconds deepest_reply_time()
{
    static const std::chrono::milliseconds measured = [] {
        const std::string tenth = std::string(50'000, '[') + std::string(50'000, ']');
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(read_balance_reply(tenth)) << "nested arrays are no balance";
        return 10 * std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    }();
    return measured;
}

// A request still running after this has hung: its time-outs, then each body reader
// reading the deepest reply one after another, twice over, and 20 s of a busy machine's
// stalls. So the bound grows with how slow this build runs here, and a hang is still
// told from slowness under every sanitizer.
std::chrono::milliseconds hang_bound(const HttpSettings& s)
{
    return s.header_timeout + s.body_timeout + 2 * BODY_READERS * deepest_reply_time() + 20s;
}
// The interface's own requests keep the generous time-outs in every scenario: where the
// node holds on, a frame that waited on one would last that time-out, twice this bound,
// which a busy machine's frame stays far below.
constexpr auto FRAME_HANG_BOUND = 5s;

struct Expected {
    Kind balance;
    double balance_value;
    StartOutcome start;
    bool status_reply;
    StopOutcome stop;
};
const Expected NO_REPLY{Kind::Failed, 0, StartOutcome::Failed, false, StopOutcome::Failed};
const Expected UNREADABLE{Kind::BadReply, 0, StartOutcome::Accepted, false, StopOutcome::Answered};
const Expected GOOD{Kind::Balance, 1.5, StartOutcome::Accepted, true, StopOutcome::Answered};

struct Outcomes {
    std::string scenario;
    BalanceOutcome balance;
    StartOutcome start;
    StatusOutcome status;
    StopOutcome stop;
};

struct Totals {
    int scenarios = 0;
    std::size_t requests = 0;
    long frames = 0;
    std::chrono::microseconds worst_frame{0};
    std::chrono::milliseconds longest_scenario{0};
    std::chrono::milliseconds longest_bound{0};
} totals;

// Draws one frame and keeps the figures; fails on a frame that hung.
void timed_frame(UiHarness& ui)
{
    auto start = std::chrono::steady_clock::now();
    ui.frame();
    auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    ++totals.frames;
    totals.worst_frame = std::max(totals.worst_frame, took);
    EXPECT_LT(took, FRAME_HANG_BOUND) << "a frame waited";
}

// The interface's requests go to the same node under "/ui" in front of the path, so a
// count of the direct requests leaves out the workers the buttons left running.
std::string interface_base(const std::string& base)
{
    std::size_t path = base.find('/', base.find("//") + 2);
    return path == std::string::npos ? base : base.substr(0, path) + "/ui" + base.substr(path);
}

// The interface's own buttons against the node: Refresh, Start, and Stop, which shows
// once the cell says the node mines.
void press_node_buttons(UiHarness& ui, const std::string& direct_base)
{
    const std::string base = interface_base(direct_base);
    ui.app.api_url = base;
    ui.app.mining_address = "ZELK_miner";
    ui.app.worker_settings.http = loopback_http_settings();
    ui.app.worker_settings.balance_base = base;
    ui.app.worker_settings.poll_interval = 1h;  // one start request, no polling of a node that is gone
    ui.app.current_tab = Tab::Overview;
    timed_frame(ui);
    ui.click("🔄 Refresh Balance");
    ui.app.current_tab = Tab::Mining;
    timed_frame(ui);
    ui.click("▶️ Start Mining");
    ui.app.mining_status.update([](MiningStatus& m) { m.is_mining = true; });
    timed_frame(ui);
    ui.click("⏹️ Stop Mining");
}

// The four requests at once, each on its own client, with frames of an interface of its
// own drawn until all are known. Every failure on the way names the scenario.
Outcomes run_every_kind(const std::string& scenario, const std::string& base, Ends ends = Ends::ByTheNode)
{
    SCOPED_TRACE(scenario);
    const HttpSettings http = timeouts(ends);
    const std::chrono::milliseconds bound = hang_bound(http);
    const auto began = std::chrono::steady_clock::now();
    auto balance = std::async(std::launch::async, [base, http] {
        HttpClient client(http);
        return fetch_balance(client, TEST_ADDRESS, base);
    });
    auto start = std::async(std::launch::async, [base, http] {
        HttpClient client(http);
        return post_mining_start(client, base, {520093695, "ZELK_miner", 4});
    });
    auto status = std::async(std::launch::async, [base, http] {
        HttpClient client(http);
        return get_mining_status(client, base);
    });
    auto stop = std::async(std::launch::async, [base, http] {
        HttpClient client(http);
        return post_mining_stop(client, base);
    });
    UiHarness ui;
    press_node_buttons(ui, base);
    auto ready = [](auto& f) { return f.wait_for(0s) == std::future_status::ready; };
    while (!(ready(balance) && ready(start) && ready(status) && ready(stop))) {
        if (std::chrono::steady_clock::now() - began > bound) {
            ADD_FAILURE() << "a request to " << base << " hung: still running after " << bound.count()
                          << " ms (the time-outs " << (http.header_timeout + http.body_timeout).count()
                          << " ms, the deepest reply read in " << deepest_reply_time().count() << " ms)";
            break;
        }
        timed_frame(ui);
        std::this_thread::sleep_for(5ms);
    }
    ++totals.scenarios;
    totals.longest_scenario = std::max(
        totals.longest_scenario,
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began));
    totals.longest_bound = std::max(totals.longest_bound, bound);
    return {scenario, balance.get(), start.get(), status.get(), stop.get()};
}

void expect_outcomes(const Outcomes& got, const Expected& expected)
{
    SCOPED_TRACE(got.scenario);
    EXPECT_EQ(got.balance.kind, expected.balance);
    if (expected.balance == Kind::Balance) EXPECT_EQ(got.balance.value, expected.balance_value);
    EXPECT_EQ(got.start, expected.start);
    EXPECT_EQ(got.status.has_value(), expected.status_reply);
    EXPECT_EQ(got.stop, expected.stop);
}

std::string reply(int status, const std::string& body, const std::string& headers = "")
{
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n" + headers + "\r\n" + body;
}

HostileScript answer(std::string body)
{
    return [body](HostileConnection& c, const HostileRequest&) { c.send(reply(200, body)); };
}

HostileScript raw(std::string bytes)
{
    return [bytes](HostileConnection& c, const HostileRequest&) {
        c.send(bytes);
        c.close();
    };
}

// Sends `bytes`, waits, and resets the connection.
HostileScript reset_after(std::string bytes, std::chrono::milliseconds wait)
{
    return [bytes, wait](HostileConnection& c, const HostileRequest&) {
        c.send(bytes);
        c.pause(wait);
        c.reset();
    };
}

// Runs one scenario against `node` and counts the requests it received.
Outcomes run_against(const std::string& scenario, const HostileServer& node, const std::string& path = "/api",
                     Ends ends = Ends::ByTheNode)
{
    Outcomes got = run_every_kind(scenario, node.url() + path, ends);
    totals.requests += node.requests().size();
    return got;
}

Outcomes against(const std::string& scenario, HostileScript script, const std::string& path = "/api",
                 Ends ends = Ends::ByTheNode)
{
    HostileServer node(std::move(script));
    return run_against(scenario, node, path, ends);
}

Outcomes against(const std::string& scenario, HostileScript script, Ends ends)
{
    return against(scenario, std::move(script), "/api", ends);
}

struct FigurePrinter : testing::Environment {
    void TearDown() override
    {
        std::printf("hostile node: %d scenarios, %zu requests, %ld frames, slowest frame %.2f ms; "
                    "longest scenario %.1f s, of a hang bound of %.1f s (the deepest reply read in %lld ms)\n",
                    totals.scenarios, totals.requests, totals.frames, totals.worst_frame.count() / 1000.0,
                    totals.longest_scenario.count() / 1000.0, totals.longest_bound.count() / 1000.0,
                    static_cast<long long>(deepest_reply_time().count()));
    }
};
const auto* const figures = testing::AddGlobalTestEnvironment(new FigurePrinter);

}  // namespace

TEST(HostileNode, TransportFailuresEndInTheirTimeOuts)
{
    std::string headers = reply(200, GOOD_BODY);
    expect_outcomes(against("headers trickled one byte a second",
                            [&](HostileConnection& c, const HostileRequest&) { c.trickle(headers, 1000ms); },
                            Ends::ByTheHeaderTimeOut),
                    NO_REPLY);
    expect_outcomes(against("accepts and never answers", [](HostileConnection& c, const HostileRequest&) { c.hold(); },
                            Ends::ByTheHeaderTimeOut),
                    NO_REPLY);
    expect_outcomes(against("reset in the headers", reset_after("HTTP/1.1 200 OK\r\nContent-Le", 100ms)), NO_REPLY);
    expect_outcomes(
        against("reset in the body", reset_after("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"balance\":", 200ms)),
        UNREADABLE);
    expect_outcomes(against("a body that never ends",
                            [](HostileConnection& c, const HostileRequest&) {
                                c.send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n[1");
                                while (c.pause(100ms) && c.send(",1")) {
                                }
                            },
                            Ends::ByTheBodyTimeOut),
                    UNREADABLE);

    RefusedPort refused;
    expect_outcomes(run_every_kind("a refused port", refused.url() + "/api"), NO_REPLY);
    // A label longer than DNS allows: the resolver refuses it without sending a query.
    expect_outcomes(run_every_kind("a name that does not resolve", "http://" + std::string(64, 'a') + ".invalid/api"),
                    NO_REPLY);
}

TEST(HostileNode, AHundredMegabyteBodyIsNeverDownloaded)
{
    // Valid JSON once whole, so only the cap can make it unreadable.
    const std::size_t total = 100u << 20;
    const std::string head = "{\"balance\":1.5";
    HostileServer node([&](HostileConnection& c, const HostileRequest&) {
        c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(total) + "\r\n\r\n" + head);
        c.flood(std::string(64 * 1024, ' '), total - head.size() - 1);
        c.send("}");
    });
    expect_outcomes(run_against("a body of 100 MiB", node), UNREADABLE);
    EXPECT_GT(node.most_sent(), 1u << 20) << "the body was on its way";
    EXPECT_LT(node.most_sent(), total / 8) << "the client stopped reading long before the end";
}

TEST(HostileNode, RedirectsAreFollowedTenTimesOverHttpOnly)
{
    // "/hop/N/REST" answers a 307 to "/hop/N-1/REST", and "/hop/0/REST" the good reply.
    auto hops = [](HostileConnection& c, const HostileRequest& r) {
        int n = std::atoi(r.target.c_str() + 5);
        if (n == 0) {
            c.send(reply(200, GOOD_BODY));
            return;
        }
        std::string rest = r.target.substr(r.target.find('/', 5));
        c.send(reply(307, "", "Location: /hop/" + std::to_string(n - 1) + rest + "\r\n"));
    };
    expect_outcomes(against("ten redirects", hops, "/hop/10/api"), GOOD);
    expect_outcomes(against("eleven redirects", hops, "/hop/11/api"), NO_REPLY);

    {
        HostileServer node([](HostileConnection& c, const HostileRequest& r) {
            c.send(reply(302, "", "Location: " + r.target + "\r\n"));
        });
        expect_outcomes(run_against("a redirect loop", node), NO_REPLY);
        std::size_t stops = 0;
        for (const HostileRequest& r : node.requests()) stops += r.target == "/api/mining/stop";
        EXPECT_EQ(stops, 11u) << "the first request and ten redirects, no more";
    }

    expect_outcomes(against("a redirect to file:",
                            [](HostileConnection& c, const HostileRequest&) {
                                c.send(reply(302, "", "Location: file:///etc/passwd\r\n"));
                            }),
                    NO_REPLY);
    {
        HostileServer ftp([](HostileConnection& c, const HostileRequest&) { c.close(); });
        std::string location = "Location: ftp://127.0.0.1:" + std::to_string(ftp.port()) + "/\r\n";
        expect_outcomes(against("a redirect to ftp:",
                                [&](HostileConnection& c, const HostileRequest&) { c.send(reply(301, "", location)); }),
                        NO_REPLY);
        EXPECT_EQ(ftp.connections(), 0u) << "the ftp: target is never contacted";
    }
    {
        HostileServer elsewhere(answer(GOOD_BODY));
        std::string host = "localhost:" + std::to_string(elsewhere.port());
        expect_outcomes(against("a redirect to another host on loopback",
                                [&](HostileConnection& c, const HostileRequest& r) {
                                    c.send(reply(307, "", "Location: http://" + host + r.target + "\r\n"));
                                }),
                        GOOD);
        bool start_arrived = false;
        for (const HostileRequest& r : elsewhere.requests()) {
            EXPECT_NE(r.headers.find("Host: " + host), std::string::npos);
            if (r.target == "/api/mining/start" && r.method == "POST") {
                start_arrived = r.body == R"({"difficulty_bits":520093695,"miner_address":"ZELK_miner","thread_count":4})";
            }
        }
        EXPECT_TRUE(start_arrived) << "a 307 keeps the method and the body";
        totals.requests += elsewhere.requests().size();
    }
    // Any 3xx with a Location is a hop, also the rarer codes, and its body is nobody's reply.
    for (int code : {300, 304, 305, 399}) {
        expect_outcomes(against("a " + std::to_string(code) + " with a Location",
                                [code](HostileConnection& c, const HostileRequest& r) {
                                    if (r.target.starts_with("/api/")) {
                                        // A 304 has no body by definition; the others carry a decoy.
                                        c.send(reply(code, code == 304 ? "" : R"({"balance":9,"is_mining":false})",
                                                     "Location: /final" + r.target + "\r\n"));
                                    } else {
                                        c.send(reply(200, GOOD_BODY));
                                    }
                                }),
                        GOOD);
    }
    // An empty Location leads nowhere: the 302 itself is the reply.
    expect_outcomes(against("a 302 with an empty Location", raw(reply(302, R"({"is_mining":false})", "Location: \r\n"))),
                    {Kind::Failed, 0, StartOutcome::NotAccepted, true, StopOutcome::Answered});
}

TEST(HostileNode, HttpsAgainstASelfSignedCertificateFailsWithChecksOn)
{
    if (!HostileServer::tls_available()) GTEST_SKIP() << "this build has no OpenSSL to serve a self-signed certificate";
    HostileServer node(answer(GOOD_BODY), HostileServer::Transport::SelfSignedTls);
    expect_outcomes(run_against("https with a self-signed certificate", node), NO_REPLY);
    // The server notes a handshake once it has read the client's alert, maybe just after
    // the client gave up.
    EXPECT_TRUE(eventually([&] { return node.tls_outcomes().size() >= 4; }));
    std::vector<std::string> handshakes = node.tls_outcomes();
    for (const std::string& outcome : handshakes) {
        EXPECT_NE(outcome.find("unknown ca"), std::string::npos) << "the client refused the certificate: " << outcome;
    }
    EXPECT_TRUE(node.requests().empty());
}

namespace {

const MiningStatus STATUS_BEFORE{true, 7.5, 3};

// A reply every request gets, and what each makes of it.
struct OddReply {
    const char* name;
    std::string body;
    Kind balance;
    double balance_value;
    std::optional<MiningStatus> after;  // nothing: the status request failed
    Polling polling = Polling::Continues;
};

void expect_read_by_the_rules(const OddReply& c)
{
    Outcomes got = against(c.name, answer(c.body));
    expect_outcomes(got, {c.balance, c.balance_value, StartOutcome::Accepted, c.after.has_value(), StopOutcome::Answered});
    if (!c.after || !got.status) return;
    SCOPED_TRACE(c.name);
    MiningStatus status = STATUS_BEFORE;
    EXPECT_EQ(apply_status_reply(status, *got.status), c.polling);
    EXPECT_EQ(status.is_mining, c.after->is_mining);
    EXPECT_EQ(status.hash_rate, c.after->hash_rate);
    EXPECT_EQ(status.blocks_found, c.after->blocks_found);
}

}  // namespace

TEST(HostileNode, OddRepliesAreReadByTheRules)
{
    constexpr std::uint64_t MAX64 = std::numeric_limits<std::uint64_t>::max();
    const OddReply cases[] = {
        {"invalid UTF-8", "{\"balance\":1.5,\"is_mining\":true,\"note\":\"\xC3\x28\"}", Kind::BadReply, 0, {}},
        {"a byte order mark", "\xEF\xBB\xBF{\"balance\":1.5,\"hash_rate\":2}", Kind::BadReply, 0, {}},
        {"1e400", R"({"balance":1e400,"hash_rate":1e400})", Kind::BadReply, 0, {}},
        {"-0", R"({"balance":-0,"is_mining":true,"hash_rate":-0,"blocks_found":-0})", Kind::Balance, 0,
         MiningStatus{true, 0.0, 3}},
        {"2^64", R"({"balance":18446744073709551616,"hash_rate":18446744073709551616,"blocks_found":18446744073709551616})",
         Kind::Balance, 18446744073709551616.0, MiningStatus{true, 18446744073709551616.0, 3}},
        {"2^64 - 1", R"({"blocks_found":18446744073709551615})", Kind::BadReply, 0, MiningStatus{true, 7.5, MAX64}},
        {"duplicate members", R"({"balance":1,"balance":2,"is_mining":true,"is_mining":false,"hash_rate":9})",
         Kind::BadReply, 0, MiningStatus{false, 7.5, 3}, Polling::Ends},
        {"is_mining nested deeper", R"({"balance":4,"data":{"is_mining":false},"list":[{"is_mining":false}],"hash_rate":5})",
         Kind::Balance, 4, MiningStatus{true, 5, 3}},
        {"a negative hash rate", R"({"hash_rate":-12.5})", Kind::BadReply, 0, MiningStatus{true, -12.5, 3}},
        {"a hash rate of 1e300", R"({"hash_rate":1e300})", Kind::BadReply, 0, MiningStatus{true, 1e300, 3}},
        {"a NUL after the value", std::string("{\"balance\":1.5}\0", 16), Kind::BadReply, 0, {}},
        {"a NUL inside a string", std::string("{\"balance\":1.5,\"n\":\"a\0b\"}", 25), Kind::BadReply, 0, {}},
        {"an escaped NUL", R"({"balance":1.5,"n":"a\u0000b"})", Kind::Balance, 1.5, STATUS_BEFORE},
    };
    for (const OddReply& c : cases) expect_read_by_the_rules(c);
}

TEST(HostileNode, NestingBombsEndAtTheCapOrInAReading)
{
#if defined(__SANITIZE_THREAD__)
    // The bombs are each request's own work in its own thread, which AddressSanitizer
    // checks already; under this build's slowdown they would only measure the machine.
    GTEST_SKIP() << "one thread's parsing, checked under AddressSanitizer; nothing shared for ThreadSanitizer to watch";
#endif
    const OddReply cases[] = {
        {"a million nested arrays", std::string(1'000'000, '[') + std::string(1'000'000, ']'), Kind::BadReply, 0, {}},
        {"half a million nested arrays", std::string(500'000, '[') + std::string(500'000, ']'), Kind::BadReply, 0,
         STATUS_BEFORE},
    };
    for (const OddReply& c : cases) expect_read_by_the_rules(c);
}

TEST(HostileNode, ExtremeHashRatesAreShownInFull)
{
    UiHarness ui;
    ui.app.current_tab = Tab::Mining;
    for (double rate : {1e300, -12.5, 18446744073709551616.0}) {
        ui.app.mining_status.update([&](MiningStatus& m) {
            apply_status_reply(m, nlohmann::json{{"is_mining", true}, {"hash_rate", rate}});
        });
        timed_frame(ui);
        char two[400];
        char one[400];
        std::snprintf(two, sizeof two, "%.2f", rate);
        std::snprintf(one, sizeof one, "%.1f", rate);
        EXPECT_NE(ui.find(std::string("Hash Rate: ") + two + " H/s"), nullptr) << two;
        EXPECT_NE(ui.find(std::string("⛏️ Mining: ") + one + " H/s"), nullptr) << one;
    }
}

TEST(HostileNode, LyingFramingIsNeverTakenForABody)
{
    const std::string body = R"({"balance":1.5})";
    const std::string json_type = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
    expect_outcomes(against("a Content-Length shorter than the body", raw(json_type + "Content-Length: 5\r\n\r\n" + body)),
                    UNREADABLE);
    expect_outcomes(against("a Content-Length longer than the body, then a close",
                            raw(json_type + "Content-Length: 100\r\n\r\n" + body)),
                    UNREADABLE);
    expect_outcomes(against("a Content-Length longer than the body, on an open connection",
                            [&](HostileConnection& c, const HostileRequest&) {
                                c.send(json_type + "Content-Length: 100\r\n\r\n" + body);
                                c.hold();
                            },
                            Ends::ByTheBodyTimeOut),
                    UNREADABLE);
    expect_outcomes(against("a chunk size that is not hexadecimal",
                            raw(json_type + "Transfer-Encoding: chunked\r\n\r\nzz\r\n" + body + "\r\n0\r\n\r\n")),
                    UNREADABLE);
    expect_outcomes(against("a chunk shorter than its size",
                            raw(json_type + "Transfer-Encoding: chunked\r\n\r\n40\r\n" + body + "\r\n0\r\n\r\n")),
                    UNREADABLE);

    // {"balance":1.5}, gzip-compressed, sent to a client that asked for no encoding.
    const std::string gzipped("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xab\x56\x4a\x4a\xcc\x49\xcc\x4b\x4e\x55"
                              "\xb2\x32\xd4\x33\xad\x05\x00\x2c\x46\xbd\xde\x0f\x00\x00\x00",
                              35);
    HostileServer node(raw(json_type + "Content-Encoding: gzip\r\nContent-Length: 35\r\n\r\n" + gzipped));
    expect_outcomes(run_against("an unrequested gzip body", node), UNREADABLE);
    for (const HostileRequest& r : node.requests()) {
        EXPECT_EQ(r.headers.find("Accept-Encoding"), std::string::npos) << "no encoding was ever asked for";
    }
}
