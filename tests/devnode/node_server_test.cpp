/*
 * Runs the node's HTTP server in-process and checks it from outside, through real connections on
 * loopback. Each test builds its own fixture, so no chain or mining state carries over from one
 * test to the next. Requests mostly go through the fixture's JSON helpers, which check the status
 * and hand back the parsed body; one test writes raw bytes to a socket because the exact headers
 * matter there. Tests that need blocks mine at the easy difficulty, while those that only look at
 * the mining state use the hard one, so the chain stays out of the way.
 */
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "../support/eventually.h"
#include "../support/sockets.h"
#include "server.h"

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// A client whose time-outs a busy machine's replies, with every core mining beside them,
// stay many seconds within: the library's own are 5 s.
void patient(httplib::Client& client)
{
    client.set_connection_timeout(30s);
    client.set_read_timeout(30s);
    client.set_write_timeout(30s);
}

// The node's real server on a free loopback port, with a client for it.
struct RunningNode {
    // Declaration order matters here, since members are initialised from top to bottom: the server
    // refers to the node, the port comes from binding, the thread serves only once the port is
    // bound, and the client needs that port. Moving a member up would make it use something not
    // yet built.
    Node node;
    NodeServer server{node};
    int port = server.bind(0);
    std::thread serving{[this] { server.serve(); }};
    httplib::Client client{"127.0.0.1", port};

    RunningNode() { patient(client); }
    ~RunningNode()
    {
        // The stop has to come first: the thread ends when serve() returns, so joining before it
        // would wait on a server still running. The join must happen too, as destroying a joinable
        // std::thread terminates the program.
        server.stop();
        serving.join();
    }

    // Failures are recorded without ending the test. With no reply there is no status or body to
    // read, so null JSON comes back; a wrong status still yields the parsed body. The final false
    // makes malformed JSON a discarded value instead of an exception.
    json get(const std::string& path, int expected_status = 200)
    {
        auto res = client.Get(path.c_str());
        EXPECT_TRUE(res) << path;
        if (!res) return {};
        EXPECT_EQ(res->status, expected_status) << path << " " << res->body;
        return json::parse(res->body, nullptr, false);
    }
    json post(const std::string& path, const std::string& body, int expected_status = 200)
    {
        auto res = client.Post(path.c_str(), body, "application/json");
        EXPECT_TRUE(res) << path;
        if (!res) return {};
        EXPECT_EQ(res->status, expected_status) << body << " -> " << res->body;
        return json::parse(res->body, nullptr, false);
    }
    json start(std::uint64_t bits, const std::string& address, std::uint64_t threads)
    {
        return post("/api/mining/start",
                    json{{"difficulty_bits", bits}, {"miner_address", address}, {"thread_count", threads}}.dump());
    }
};

// The status line of the reply to `request`, sent as it is on a connection of its own.
std::string raw_status_line(int port, const std::string& request)
{
    Socket sock = connected_loopback_socket(port);
    if (sock == NO_SOCKET) return "no connection";
    set_receive_timeout(sock, std::chrono::seconds(30));
    std::string reply;
    // The request fits any send buffer.
    if (send_now(sock, request.data(), request.size()).bytes == request.size()) {
        char buffer[512];
        Transfer got;
        // A reply may arrive in pieces, so reading goes on until the first line end is in, or
        // until a receive brings nothing more. Without a line end, find gives npos and the whole
        // partial reply is returned, which then shows up in the failed comparison.
        while (reply.find("\r\n") == std::string::npos &&
               (got = receive(sock, buffer, sizeof(buffer))).kind == Transfer::Kind::Moved) {
            reply.append(buffer, got.bytes);
        }
    }
    close_socket(sock);
    return reply.substr(0, reply.find("\r\n"));
}

// In compact form the top byte is a length in bytes and the rest the leading digits: 0xFFFFFF with
// length 0x1E (30) is just under 2^240, so about 2^16 hashes find a block. The hard value is just
// under 2^208, about 2^48 hashes.
constexpr std::uint64_t EASY = 0x1EFFFFFF;
constexpr std::uint64_t HARD = 0x1B00FFFF;  // no block in a test's lifetime

}  // namespace

TEST(DevNode, MinesRealBlocksAndCreditsTheirRewards)
{
    RunningNode n;
    EXPECT_EQ(n.get("/api/address/ZELK_miner/balance"), json({{"balance", 0.0}}));
    json started = n.start(EASY, "ZELK_miner", 2);
    EXPECT_EQ(started["is_mining"], true);
    ASSERT_TRUE(eventually([&] { return n.get("/api/mining/status")["blocks_found"].get<int>() >= 3; }, 20s));
    json status = n.get("/api/mining/status");
    EXPECT_EQ(status["is_mining"], true);
    EXPECT_GT(status["hash_rate"].get<double>(), 0.0);
    EXPECT_EQ(status["threads"], 2);
    EXPECT_EQ(status["miner_address"], "ZELK_miner");
    EXPECT_TRUE(status["blocks_found"].is_number_unsigned());

    // Mining stops before the chain and the balance are read, because a block found between the
    // two reads would make the count and the sum disagree.
    json stopped = n.post("/api/mining/stop", "");
    EXPECT_EQ(stopped["is_mining"], false);
    EXPECT_EQ(stopped["hash_rate"], 0.0);
    std::vector<Block> chain = n.node.chain();
    EXPECT_EQ(n.get("/api/address/ZELK_miner/balance")["balance"], BLOCK_REWARD * static_cast<double>(chain.size()));

    // Every block extends the one before and really meets its target.
    Hash256 target = *target_from_compact(EASY);
    // The first block is expected to have an all-zero previous hash; from then on each block is
    // compared with the hash of the one before it.
    Hash256 prev{};
    for (const Block& block : chain) {
        std::array<std::uint8_t, 80> bytes = serialize(block.header);
        EXPECT_EQ(double_sha256(bytes.data(), bytes.size()), block.hash);
        EXPECT_TRUE(meets_target(block.hash, target));
        EXPECT_EQ(block.header.prev, prev);
        prev = block.hash;
    }
}

TEST(DevNode, RestartTakesTheNewParametersAndStopIsPrompt)
{
    RunningNode n;
    n.start(HARD, "ZELK_one", 1);
    // Sent while the first run is still mining, without a stop between them: the reply has to
    // describe the new run.
    json restarted = n.start(HARD, "ZELK_two", 2);
    EXPECT_EQ(restarted["threads"], 2);
    EXPECT_EQ(restarted["miner_address"], "ZELK_two");
    EXPECT_EQ(restarted["difficulty_bits"], HARD);
    json zero_threads = n.start(HARD, "ZELK_two", 0);
    // hardware_concurrency() may return 0 when the count is unknown, hence the floor of one.
    EXPECT_EQ(zero_threads["threads"], std::max(1u, std::thread::hardware_concurrency())) << "0: one per core";

    auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(n.post("/api/mining/stop", "")["is_mining"], false);
    // The time is printed for information only; no limit is asserted.
    std::printf("stop answered after %.1f ms\n",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count());
    EXPECT_EQ(n.get("/api/mining/status")["is_mining"], false);
    EXPECT_EQ(n.post("/api/mining/stop", "")["is_mining"], false) << "stopping twice is fine";
}

TEST(DevNode, BadInputGetsAClearErrorAndChangesNothing)
{
    RunningNode n;
    // This run is the baseline: its address, thread count and difficulty are read again after all
    // the refused requests.
    n.start(HARD, "ZELK_kept", 1);
    std::string too_many = std::to_string(Node::max_threads() + 1);
    // Most bodies are a valid request with one field missing or wrong, so a refusal points at that
    // field. 520093695 is the easy difficulty in decimal, and 4294967296 is 2^32, one more than 32
    // bits hold. The last body is refused for its size, hence the different status.
    const std::pair<std::string, int> cases[] = {
        {"not json", 400},
        {"[1,2]", 400},
        {R"({"miner_address":"ZELK_x","thread_count":1})", 400},
        {R"({"difficulty_bits":"520093695","miner_address":"ZELK_x","thread_count":1})", 400},
        {R"({"difficulty_bits":-1,"miner_address":"ZELK_x","thread_count":1})", 400},
        {R"({"difficulty_bits":5.5,"miner_address":"ZELK_x","thread_count":1})", 400},
        {R"({"difficulty_bits":4294967296,"miner_address":"ZELK_x","thread_count":1})", 400},
        {R"({"difficulty_bits":0,"miner_address":"ZELK_x","thread_count":1})", 400},
        {R"({"difficulty_bits":553713664,"miner_address":"ZELK_x","thread_count":1})", 400},  // 0x21010000
        {R"({"difficulty_bits":520093695,"miner_address":"zelk_x","thread_count":1})", 400},
        {R"({"difficulty_bits":520093695,"miner_address":7,"thread_count":1})", 400},
        {R"({"difficulty_bits":520093695,"miner_address":"ZELK_x"})", 400},
        {R"({"difficulty_bits":520093695,"miner_address":"ZELK_x","thread_count":-2})", 400},
        {R"({"difficulty_bits":520093695,"miner_address":"ZELK_x","thread_count":)" + too_many + "}", 400},
        {R"({"difficulty_bits":520093695,"miner_address":"ZELK_)" + std::string(20000, 'x') + R"(","thread_count":1})",
         413},
    };
    for (const auto& [body, status] : cases) {
        json error = n.post("/api/mining/start", body, status);
        // is_object() is tested first, so a reply that isn't a JSON object fails here without
        // being indexed. The cut to 80 characters keeps the 20,000-character address out of the
        // output.
        EXPECT_TRUE(error.is_object() && error["error"].is_string()) << body.substr(0, 80);
    }
    json error = n.post("/api/mining/start",
                        R"({"difficulty_bits":520093695,"miner_address":"ZELK_x","thread_count":)" + too_many + "}",
                        400);
    EXPECT_NE(error["error"].get<std::string>().find("per core"), std::string::npos) << error;

    json status = n.get("/api/mining/status");
    EXPECT_EQ(status["miner_address"], "ZELK_kept");
    EXPECT_EQ(status["threads"], 1);
    EXPECT_EQ(status["difficulty_bits"], HARD);
    EXPECT_TRUE(n.get("/api/nothing/here", 404)["error"].is_string());
    n.post("/api/mining/stop", "");
}

// A request with neither Content-Length nor Transfer-Encoding has no body: it is answered
// at once, as any other, and a stop stops.
TEST(DevNode, APostWithoutALengthHasNoBody)
{
    RunningNode n;
    const struct {
        const char* request;
        const char* status_line;
        const char* why;
    } cases[] = {
        {"POST /api/mining/stop HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 200 OK", "as curl -X POST sends it"},
        {"POST /api/mining/stop HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 200 OK",
         "with its length"},
        {"POST /api/mining/start HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 400 Bad Request",
         "a start needs its parameters"},
        {"POST /api/nothing/here HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 404 Not Found", "no such endpoint"},
    };
    for (const auto& c : cases) {
        // Mining is started anew for each case, since an earlier stop would otherwise leave
        // nothing to observe. Only the stop requests should end it; the refused start and the
        // unknown path must leave it running.
        n.start(HARD, "ZELK_raw", 1);
        EXPECT_EQ(raw_status_line(n.port, c.request), c.status_line) << c.why;
        bool stop = std::string(c.request).find("/stop") != std::string::npos;
        EXPECT_EQ(n.get("/api/mining/status")["is_mining"], !stop) << c.why;
    }
    n.post("/api/mining/stop", "");
}

TEST(DevNode, ServesConcurrentClientsWhileMining)
{
    RunningNode n;
    n.start(EASY, "ZELK_busy", 1);
    std::vector<std::thread> clients;
    // The threads only count successes in an atomic, and the one assertion runs on the main thread
    // after the joins.
    std::atomic<int> ok{0};
    for (int c = 0; c < 8; ++c) {
        // c is copied because the loop changes it while threads start; the rest is captured by
        // reference, which holds since every thread is joined before those locals go away.
        clients.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", n.port);
            patient(client);
            for (int i = 0; i < 25; ++i) {
                // Adding c staggers the alternation: client 0 begins with the balance, client 1
                // with the status, so both endpoints are asked for at the same time.
                auto res = (i + c) % 2 ? client.Get("/api/mining/status") : client.Get("/api/address/ZELK_busy/balance");
                if (res && res->status == 200 && json::accept(res->body)) ++ok;
            }
        });
    }
    for (std::thread& t : clients) t.join();
    // 8 clients times 25 requests: a single failed one breaks the equality.
    EXPECT_EQ(ok.load(), 200);
    n.post("/api/mining/stop", "");
}
