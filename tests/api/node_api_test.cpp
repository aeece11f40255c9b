#include <gtest/gtest.h>

#include "api/node_api.h"
#include "support/test_support.h"

using namespace std::chrono_literals;
using Kind = BalanceOutcome::Kind;

namespace {

// Header names are case-insensitive in HTTP, so they are lowered before comparing; values stay as
// sent. The cast to unsigned char is needed because std::tolower is undefined for negative char
// values. Of two headers with the same lowered name, the later value stays.
std::map<std::string, std::string> header_set(const RecordedRequest& r)
{
    std::map<std::string, std::string> out;
    for (const auto& [name, value] : r.headers) {
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        out[lower] = value;
    }
    return out;
}

}  // namespace

TEST(Wire, EveryRequestCarriesExactlyItsMethodPathHeadersAndBody)
{
    TestServer server;
    std::string base = server.url() + "/api";
    std::string host = server.url().substr(7);
    HttpClient client;
    MiningStartRequest start{520093695, "ZELK_\"q\"\nx", 4};
    // The address above holds real quotes and a real line feed. In this raw string the backslashes
    // are literal, so the body must arrive with both escaped as JSON.
    std::string start_body = R"({"difficulty_bits":520093695,"miner_address":"ZELK_\"q\"\nx","thread_count":4})";

    fetch_balance(client, TEST_ADDRESS, base);
    post_mining_start(client, base, start);
    // The extra slash must reach the server as it is: the path expected below is
    // "/api//mining/status", not a tidied one.
    get_mining_status(client, base + "/");
    post_mining_stop(client, base);

    std::vector<RecordedRequest> got = server.requests();
    // Stops the test here on a wrong count, because the loop below indexes the four expected
    // entries by the number of requests received.
    ASSERT_EQ(got.size(), 4u);
    struct Expected {
        const char* method;
        std::string path;
        std::map<std::string, std::string> headers;
        std::string body;
    };
    // In the order of the calls above, each of which returns before the next begins. The stop
    // request has no body, yet must still announce a length of 0.
    const Expected expected[] = {
        {"GET", "/api/address/" + TEST_ADDRESS + "/balance", {{"host", host}, {"accept", "*/*"}}, ""},
        {"POST", "/api/mining/start",
         {{"host", host}, {"accept", "*/*"}, {"content-type", "application/json"},
          {"content-length", std::to_string(start_body.size())}},
         start_body},
        {"GET", "/api//mining/status", {{"host", host}, {"accept", "*/*"}}, ""},
        {"POST", "/api/mining/stop", {{"host", host}, {"accept", "*/*"}, {"content-length", "0"}}, ""},
    };
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].method, expected[i].method) << i;
        EXPECT_EQ(got[i].path, expected[i].path) << i;
        // Whole maps are compared, so an additional header, such as a User-Agent, fails the test
        // just as a lacking one does.
        EXPECT_EQ(header_set(got[i]), expected[i].headers) << i;
        EXPECT_EQ(got[i].body, expected[i].body) << i;
    }
}

TEST(Wire, BalanceOutcomes)
{
    struct Case {
        int status;
        const char* body;
        Kind kind;
        double value;
    };
    // The status is judged before the body: the 404 carries the same readable balance as the first
    // case and is still Failed. BadReply is kept for a successful status whose body gives no
    // balance, such as a number in quotes, a repeated member or text after the object.
    const Case cases[] = {
        {200, R"({"balance":12})", Kind::Balance, 12.0},
        {200, R"({"balance":1,"note":[1,{"a":null}]})", Kind::Balance, 1.0},
        {203, "[7.5]", Kind::Balance, 7.5},
        {200, R"({"balance":"12"})", Kind::BadReply, 0},
        {200, R"({"balance":1,"balance":2})", Kind::BadReply, 0},
        {200, "{}", Kind::BadReply, 0},
        {200, R"({"balance":1} and more)", Kind::BadReply, 0},
        {404, R"({"balance":12})", Kind::Failed, 0},
        {500, "oops", Kind::Failed, 0},
        {302, "", Kind::Failed, 0},  // a redirect with nowhere to go is not a success
    };
    for (const Case& c : cases) {
        // A new server and client for each case, so that no script or open connection carries
        // over.
        TestServer server;
        server.script("GET", "/api/address/" + TEST_ADDRESS + "/balance", {c.status, c.body});
        HttpClient client(loopback_http_settings());
        BalanceOutcome got = fetch_balance(client, TEST_ADDRESS, server.url() + "/api");
        EXPECT_EQ(got.kind, c.kind) << c.status << " " << c.body;
        EXPECT_EQ(got.value, c.value) << c.body;
    }
}

TEST(Wire, NoReplyIsFailedForEveryRequest)
{
    RefusedPort refused;
    ClosingServer closing;
    // Its port stands in two of the bases below. A client that mended the malformed address and
    // sent HTTP there would leave a request on record.
    TestServer untouched;
    const std::string bases[] = {
        refused.url() + "/api",
        closing.url() + "/api",
        "http//127.0.0.1" + untouched.url().substr(16) + "/api",  // not a URL: no traffic at all
        "ftp://127.0.0.1" + untouched.url().substr(16) + "/api",
        "file:///etc",
        "",
    };
    for (const std::string& base : bases) {
        HttpClient client(loopback_http_settings());
        EXPECT_EQ(fetch_balance(client, TEST_ADDRESS, base).kind, Kind::Failed) << base;
        EXPECT_EQ(post_mining_start(client, base, {1, "ZELK_1", 1}), StartOutcome::Failed) << base;
        EXPECT_FALSE(get_mining_status(client, base).has_value()) << base;
        EXPECT_EQ(post_mining_stop(client, base), StopOutcome::Failed) << base;
    }
    EXPECT_TRUE(untouched.requests().empty());
}

TEST(Wire, StatusCodesOfStartStatusAndStop)
{
    TestServer server;
    std::string base = server.url() + "/api";
    HttpClient client(loopback_http_settings());
    // Only the first pair spells out its type, which the braced ones after it take. Start tells
    // 2xx from the rest, while stop counts each of these codes as answered, even with a body that
    // is not JSON.
    for (auto [status, outcome] : {std::pair{200, StartOutcome::Accepted}, {204, StartOutcome::Accepted},
                                   {404, StartOutcome::NotAccepted}, {500, StartOutcome::NotAccepted}}) {
        server.script("POST", "/api/mining/start", {status, "{}"});
        EXPECT_EQ(post_mining_start(client, base, {1, "ZELK_1", 1}), outcome) << status;
        server.script("POST", "/api/mining/stop", {status, "not json"});
        EXPECT_EQ(post_mining_stop(client, base), StopOutcome::Answered) << status;
    }

    // The status request reads the body whatever the code: this 500 still says that mining has
    // stopped, and so ends the polling.
    server.script("GET", "/api/mining/status", {500, R"({"is_mining":false})"});
    StatusOutcome reply = get_mining_status(client, base);
    ASSERT_TRUE(reply.has_value());
    MiningStatus status{true, 1.0, 1};
    EXPECT_EQ(apply_status_reply(status, *reply), Polling::Ends);

    server.script("GET", "/api/mining/status", {200, "<html><body>Bad gateway</body></html>"});
    EXPECT_FALSE(get_mining_status(client, base).has_value());
    // Any JSON value counts as a reply, even one that is no object; only a body that does not
    // parse, like the page above, gives none.
    server.script("GET", "/api/mining/status", {200, "[1,2,3]"});
    EXPECT_EQ(get_mining_status(client, base), nlohmann::json::parse("[1,2,3]"));
    server.script("GET", "/api/mining/status", {200, "42"});
    EXPECT_EQ(get_mining_status(client, base), nlohmann::json(42));
}

TEST(Wire, RedirectsUpToTenAndOnlyToHttp)
{
    TestServer server;
    server.script("GET", "/api/mining/status", {200, R"({"is_mining":true})"});
    server.script("GET", "/to-file/api/mining/status", {302, "", "file:///etc/passwd"});
    server.script("GET", "/to-ftp/api/mining/status", {302, "", "ftp://127.0.0.1/x"});
    HttpClient client(loopback_http_settings());

    // The request goes to "/hop/10/api/mining/status" and reaches the scripted
    // "/api/mining/status" after ten redirects.
    EXPECT_TRUE(get_mining_status(client, server.url() + "/hop/10/api").has_value());
    EXPECT_FALSE(get_mining_status(client, server.url() + "/hop/11/api").has_value());
    EXPECT_FALSE(get_mining_status(client, server.url() + "/to-file/api").has_value());
    EXPECT_FALSE(get_mining_status(client, server.url() + "/to-ftp/api").has_value());
    // Only the chain of ten gets this far; the chain of eleven must give up before its last
    // request.
    EXPECT_EQ(server.count("GET", "/api/mining/status"), 1u);
}

TEST(Wire, HeaderAndBodyTimeOutsAreSeparate)
{
    TestServer server;
    std::string base = server.url() + "/api";
    std::string balance_path = "/api/address/" + TEST_ADDRESS + "/balance";
    auto timed = [](auto request) {
        auto started = std::chrono::steady_clock::now();
        auto result = request();
        return std::pair{result, std::chrono::steady_clock::now() - started};
    };
    // Each time-out that must fire is 1 s against a server that holds back for minutes,
    // and the other one is a minute: only the short one can end the request, and a busy
    // machine only makes that surer.
    HttpSettings short_headers;
    short_headers.header_timeout = 1s;
    short_headers.body_timeout = 60s;
    HttpClient headers_client(short_headers);
    ScriptedReply late_headers{200, R"({"balance":5})"};
    late_headers.before_headers = 3min;
    server.script("GET", balance_path, late_headers);
    auto [late, late_took] = timed([&] { return fetch_balance(headers_client, TEST_ADDRESS, base); });
    EXPECT_EQ(late.kind, Kind::Failed) << "no headers, no reply";
    EXPECT_GE(late_took, short_headers.header_timeout);

    HttpSettings short_body;
    short_body.header_timeout = 60s;
    short_body.body_timeout = 1s;
    HttpClient body_client(short_body);
    ScriptedReply stalled{200, R"({"balance":5,"padding":"................................"})"};
    stalled.stall_in_body = 3min;
    server.script("GET", balance_path, stalled);
    server.script("GET", "/api/mining/status", stalled);
    auto [stall, stall_took] = timed([&] { return fetch_balance(body_client, TEST_ADDRESS, base); });
    EXPECT_EQ(stall.kind, Kind::BadReply) << "the headers came, the body did not";
    EXPECT_GE(stall_took, short_body.body_timeout);
    EXPECT_LT(stall_took, short_body.header_timeout) << "ended by the body's own time-out";
    EXPECT_FALSE(get_mining_status(body_client, base).has_value());

    // The body's time-out counts from the headers, not from the request: headers after
    // 12 s and the body 1 s later fit a 10 s body time-out that a single deadline for the
    // whole request would have passed. Each time-out keeps many seconds to spare.
    HttpSettings separate;
    separate.header_timeout = 30s;
    separate.body_timeout = 10s;
    HttpClient separate_client(separate);
    ScriptedReply slow_headers{200, R"({"balance":5,"padding":"................................"})"};
    slow_headers.before_headers = 12s;
    slow_headers.stall_in_body = 1s;
    server.script("GET", balance_path, slow_headers);
    auto [in_time, in_time_took] = timed([&] { return fetch_balance(separate_client, TEST_ADDRESS, base); });
    EXPECT_EQ(in_time.kind, Kind::Balance);
    EXPECT_EQ(in_time.value, 5.0);
    EXPECT_GT(in_time_took, separate.body_timeout) << "longer in all than the body's time-out";
}

TEST(Wire, BodiesAreCappedAndUnreadBodiesAreNotDownloaded)
{
    TestServer server;
    std::string base = server.url() + "/api";
    std::string balance_path = "/api/address/" + TEST_ADDRESS + "/balance";
    HttpSettings capped = loopback_http_settings();
    capped.body_cap = 1024;
    HttpClient client(capped);

    // Valid JSON of 2039 bytes, so only the cap of 1024 can make it unreadable. The shorter body
    // below has 922 bytes and must pass.
    std::string long_json = R"({"balance":3,"is_mining":true,"pad":")" + std::string(2000, 'x') + "\"}";
    server.script("GET", balance_path, {200, long_json});
    server.script("GET", "/api/mining/status", {200, long_json});
    EXPECT_EQ(fetch_balance(client, TEST_ADDRESS, base).kind, Kind::BadReply);
    EXPECT_FALSE(get_mining_status(client, base).has_value());
    std::string fits = R"({"balance":3,"pad":")" + std::string(900, 'x') + "\"}";
    server.script("GET", balance_path, {200, fits});
    EXPECT_EQ(fetch_balance(client, TEST_ADDRESS, base).kind, Kind::Balance);

    // 64 MiB replies that nobody reads: the client hangs up once it has the status.
    ScriptedReply huge{200, std::string(64 * 1024, ' ')};
    // The 64 KiB body sent 1024 times makes the 64 MiB.
    huge.repeat_body = 1024;
    server.script("POST", "/api/mining/start", huge);
    server.script("POST", "/api/mining/stop", huge);
    // A balance body is read only after a success, so the 404 is what leaves this one unread.
    ScriptedReply huge_404 = huge;
    huge_404.status = 404;
    server.script("GET", balance_path, huge_404);
    // Does not take the 1024-byte cap set above, so that cap cannot be what cuts these replies
    // short.
    HttpClient unlimited(loopback_http_settings());
    EXPECT_EQ(post_mining_start(unlimited, base, {1, "ZELK_1", 1}), StartOutcome::Accepted);
    EXPECT_EQ(post_mining_stop(unlimited, base), StopOutcome::Answered);
    EXPECT_EQ(fetch_balance(unlimited, TEST_ADDRESS, base).kind, Kind::Failed);
    // The server may notice the hang-up only after the client has returned, hence the wait.
    // Exactly three replies must be marked: start, stop and the 404, but neither of the two that
    // exceeded the cap earlier.
    ASSERT_TRUE(eventually([&] {
        auto got = server.requests();
        return std::count_if(got.begin(), got.end(), [](const RecordedRequest& r) { return r.body_cut_short; }) == 3;
    }));
}
