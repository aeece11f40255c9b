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
// only a time-out can end get short ones, and a slow machine only makes them surer.
enum class Ends { ByTheNode, ByATimeOut };

HttpSettings timeouts(Ends ends)
{
    HttpSettings s = loopback_http_settings();
    if (ends == Ends::ByATimeOut) s.header_timeout = s.body_timeout = 1s;
    return s;
}

// Far above the time-outs: a request still running after this has hung.
std::chrono::milliseconds hang_bound(const HttpSettings& s) { return s.header_timeout + s.body_timeout + 20s; }
// A frame this long means the interface thread waited, at least for a time-out.
constexpr auto FRAME_HANG_BOUND = 750ms;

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
void press_node_buttons(UiHarness& ui, const std::string& direct_base, const HttpSettings& http)
{
    const std::string base = interface_base(direct_base);
    ui.app.api_url = base;
    ui.app.mining_address = "ZELK_miner";
    ui.app.worker_settings.http = http;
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
// own drawn until all are known.
Outcomes run_every_kind(const std::string& base, Ends ends = Ends::ByTheNode)
{
    const HttpSettings http = timeouts(ends);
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
    press_node_buttons(ui, base, http);
    auto deadline = std::chrono::steady_clock::now() + hang_bound(http);
    auto ready = [](auto& f) { return f.wait_for(0s) == std::future_status::ready; };
    while (!(ready(balance) && ready(start) && ready(status) && ready(stop))) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "a request to " << base << " hung";
            break;
        }
        timed_frame(ui);
        std::this_thread::sleep_for(5ms);
    }
    ++totals.scenarios;
    return {balance.get(), start.get(), status.get(), stop.get()};
}

void expect_outcomes(const Outcomes& got, const Expected& expected, const std::string& scenario)
{
    SCOPED_TRACE(scenario);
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

// Runs one scenario against `node` and counts the requests it received.
Outcomes run_against(const HostileServer& node, const std::string& path = "/api", Ends ends = Ends::ByTheNode)
{
    Outcomes got = run_every_kind(node.url() + path, ends);
    totals.requests += node.requests().size();
    return got;
}

Outcomes against(HostileScript script, const std::string& path = "/api", Ends ends = Ends::ByTheNode)
{
    HostileServer node(std::move(script));
    return run_against(node, path, ends);
}

Outcomes against(HostileScript script, Ends ends) { return against(std::move(script), "/api", ends); }

struct FigurePrinter : testing::Environment {
    void TearDown() override
    {
        std::printf("hostile node: %d scenarios, %zu requests, %ld frames, slowest frame %.2f ms\n",
                    totals.scenarios, totals.requests, totals.frames, totals.worst_frame.count() / 1000.0);
    }
};
const auto* const figures = testing::AddGlobalTestEnvironment(new FigurePrinter);

}  // namespace

TEST(HostileNode, TransportFailuresEndInTheirTimeOuts)
{
    std::string headers = reply(200, GOOD_BODY);
    expect_outcomes(
        against([&](HostileConnection& c, const HostileRequest&) { c.trickle(headers, 1000ms); }, Ends::ByATimeOut),
        NO_REPLY, "headers trickled one byte a second");
    expect_outcomes(against([](HostileConnection& c, const HostileRequest&) { c.hold(); }, Ends::ByATimeOut), NO_REPLY,
                    "accepts and never answers");
    expect_outcomes(against([](HostileConnection& c, const HostileRequest&) {
                        c.send("HTTP/1.1 200 OK\r\nContent-Le");
                        c.pause(100ms);
                        c.reset();
                    }),
                    NO_REPLY, "reset in the headers");
    expect_outcomes(against([](HostileConnection& c, const HostileRequest&) {
                        c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"balance\":");
                        c.pause(200ms);
                        c.reset();
                    }),
                    UNREADABLE, "reset in the body");
    expect_outcomes(against([](HostileConnection& c, const HostileRequest&) {
                        c.send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n[1");
                        while (c.pause(100ms) && c.send(",1")) {
                        }
                    },
                            Ends::ByATimeOut),
                    UNREADABLE, "a body that never ends");

    RefusedPort refused;
    expect_outcomes(run_every_kind(refused.url() + "/api"), NO_REPLY,
                    "a refused port");
    // A label longer than DNS allows: the resolver refuses it without sending a query.
    expect_outcomes(run_every_kind("http://" + std::string(64, 'a') + ".invalid/api"), NO_REPLY,
                    "a name that does not resolve");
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
    expect_outcomes(run_against(node), UNREADABLE, "a body of 100 MiB");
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
    expect_outcomes(against(hops, "/hop/10/api"), GOOD, "ten redirects");
    expect_outcomes(against(hops, "/hop/11/api"), NO_REPLY, "eleven redirects");

    {
        HostileServer node([](HostileConnection& c, const HostileRequest& r) {
            c.send(reply(302, "", "Location: " + r.target + "\r\n"));
        });
        expect_outcomes(run_against(node), NO_REPLY, "a redirect loop");
        std::size_t stops = 0;
        for (const HostileRequest& r : node.requests()) stops += r.target == "/api/mining/stop";
        EXPECT_EQ(stops, 11u) << "the first request and ten redirects, no more";
    }

    expect_outcomes(against([](HostileConnection& c, const HostileRequest&) {
                        c.send(reply(302, "", "Location: file:///etc/passwd\r\n"));
                    }),
                    NO_REPLY, "a redirect to file:");
    {
        HostileServer ftp([](HostileConnection& c, const HostileRequest&) { c.close(); });
        std::string location = "Location: ftp://127.0.0.1:" + std::to_string(ftp.port()) + "/\r\n";
        expect_outcomes(against([&](HostileConnection& c, const HostileRequest&) { c.send(reply(301, "", location)); }),
                        NO_REPLY, "a redirect to ftp:");
        EXPECT_EQ(ftp.connections(), 0u) << "the ftp: target is never contacted";
    }
    {
        HostileServer elsewhere(answer(GOOD_BODY));
        std::string host = "localhost:" + std::to_string(elsewhere.port());
        expect_outcomes(against([&](HostileConnection& c, const HostileRequest& r) {
                            c.send(reply(307, "", "Location: http://" + host + r.target + "\r\n"));
                        }),
                        GOOD, "a redirect to another host on loopback");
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
        expect_outcomes(against([code](HostileConnection& c, const HostileRequest& r) {
                            if (r.target.starts_with("/api/")) {
                                // A 304 has no body by definition; the others carry a decoy.
                                c.send(reply(code, code == 304 ? "" : R"({"balance":9,"is_mining":false})",
                                             "Location: /final" + r.target + "\r\n"));
                            } else {
                                c.send(reply(200, GOOD_BODY));
                            }
                        }),
                        GOOD, "a " + std::to_string(code) + " with a Location");
    }
    // An empty Location leads nowhere: the 302 itself is the reply.
    expect_outcomes(against(raw(reply(302, R"({"is_mining":false})", "Location: \r\n"))),
                    {Kind::Failed, 0, StartOutcome::NotAccepted, true, StopOutcome::Answered}, "a 302 with an empty Location");
}

TEST(HostileNode, HttpsAgainstASelfSignedCertificateFailsWithChecksOn)
{
    if (!HostileServer::tls_available()) GTEST_SKIP() << "this build has no OpenSSL to serve a self-signed certificate";
    HostileServer node(answer(GOOD_BODY), HostileServer::Transport::SelfSignedTls);
    expect_outcomes(run_against(node), NO_REPLY, "https with a self-signed certificate");
    // The server notes a handshake once it has read the client's alert, maybe just after
    // the client gave up.
    EXPECT_TRUE(eventually([&] { return node.tls_outcomes().size() >= 4; }));
    std::vector<std::string> handshakes = node.tls_outcomes();
    for (const std::string& outcome : handshakes) {
        EXPECT_NE(outcome.find("unknown ca"), std::string::npos) << "the client refused the certificate: " << outcome;
    }
    EXPECT_TRUE(node.requests().empty());
}

TEST(HostileNode, OddRepliesAreReadByTheRules)
{
    const MiningStatus before{true, 7.5, 3};
    constexpr std::uint64_t MAX64 = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char* name;
        std::string body;
        Kind balance;
        double balance_value;
        std::optional<MiningStatus> after;  // nothing: the status request failed
        Polling polling = Polling::Continues;
    };
    std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
    std::string deep_in_cap = std::string(500'000, '[') + std::string(500'000, ']');
    const Case cases[] = {
        {"invalid UTF-8", "{\"balance\":1.5,\"is_mining\":true,\"note\":\"\xC3\x28\"}", Kind::BadReply, 0, {}},
        {"a byte order mark", "\xEF\xBB\xBF{\"balance\":1.5,\"hash_rate\":2}", Kind::BadReply, 0, {}},
        {"a million nested arrays", deep, Kind::BadReply, 0, {}},
        {"half a million nested arrays", deep_in_cap, Kind::BadReply, 0, before},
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
        {"an escaped NUL", R"({"balance":1.5,"n":"a\u0000b"})", Kind::Balance, 1.5, before},
    };
    for (const Case& c : cases) {
        Outcomes got = against(answer(c.body));
        expect_outcomes(got, {c.balance, c.balance_value, StartOutcome::Accepted, c.after.has_value(), StopOutcome::Answered},
                        c.name);
        if (!c.after || !got.status) continue;
        MiningStatus status = before;
        EXPECT_EQ(apply_status_reply(status, *got.status), c.polling) << c.name;
        EXPECT_EQ(status.is_mining, c.after->is_mining) << c.name;
        EXPECT_EQ(status.hash_rate, c.after->hash_rate) << c.name;
        EXPECT_EQ(status.blocks_found, c.after->blocks_found) << c.name;
    }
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
    expect_outcomes(against(raw(json_type + "Content-Length: 5\r\n\r\n" + body)), UNREADABLE,
                    "a Content-Length shorter than the body");
    expect_outcomes(against(raw(json_type + "Content-Length: 100\r\n\r\n" + body)), UNREADABLE,
                    "a Content-Length longer than the body, then a close");
    expect_outcomes(against([&](HostileConnection& c, const HostileRequest&) {
                        c.send(json_type + "Content-Length: 100\r\n\r\n" + body);
                        c.hold();
                    },
                            Ends::ByATimeOut),
                    UNREADABLE, "a Content-Length longer than the body, on an open connection");
    expect_outcomes(against(raw(json_type + "Transfer-Encoding: chunked\r\n\r\nzz\r\n" + body + "\r\n0\r\n\r\n")),
                    UNREADABLE, "a chunk size that is not hexadecimal");
    expect_outcomes(against(raw(json_type + "Transfer-Encoding: chunked\r\n\r\n40\r\n" + body + "\r\n0\r\n\r\n")),
                    UNREADABLE, "a chunk shorter than its size");

    // {"balance":1.5}, gzip-compressed, sent to a client that asked for no encoding.
    const std::string gzipped("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xab\x56\x4a\x4a\xcc\x49\xcc\x4b\x4e\x55"
                              "\xb2\x32\xd4\x33\xad\x05\x00\x2c\x46\xbd\xde\x0f\x00\x00\x00",
                              35);
    HostileServer node(raw(json_type + "Content-Encoding: gzip\r\nContent-Length: 35\r\n\r\n" + gzipped));
    expect_outcomes(run_against(node), UNREADABLE, "an unrequested gzip body");
    for (const HostileRequest& r : node.requests()) {
        EXPECT_EQ(r.headers.find("Accept-Encoding"), std::string::npos) << "no encoding was ever asked for";
    }
}
