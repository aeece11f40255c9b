#include "server.h"

#include <chrono>
#include <cstdio>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "system.h"

using nlohmann::json;

namespace {

void reply(httplib::Response& res, int status, const json& body)
{
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void refuse(httplib::Response& res, int status, const std::string& why) { reply(res, status, {{"error", why}}); }

json status_json(const MiningSnapshot& s)
{
    return {{"is_mining", s.is_mining},   {"hash_rate", s.hash_rate}, {"blocks_found", s.blocks_found},
            {"height", s.height},         {"threads", s.threads},     {"difficulty_bits", s.difficulty_bits},
            {"miner_address", s.miner_address}, {"tip", s.tip}};
}

// An unsigned integer member, written without sign, fraction or exponent.
bool unsigned_member(const json& body, const char* name, std::uint64_t& out)
{
    auto it = body.find(name);
    if (it == body.end() || !it->is_number_unsigned()) return false;
    out = it->get<std::uint64_t>();
    return true;
}

void start_mining(Node& node, const httplib::Request& req, httplib::Response& res)
{
    json body = json::parse(req.body, nullptr, false);
    if (body.is_discarded()) return refuse(res, 400, "the body is not JSON");
    if (!body.is_object()) return refuse(res, 400, "the body must be a JSON object");
    std::uint64_t bits = 0, threads = 0;
    if (!unsigned_member(body, "difficulty_bits", bits) || bits > UINT32_MAX) {
        return refuse(res, 400, "difficulty_bits must be an unsigned 32-bit integer");
    }
    std::optional<Hash256> target = target_from_compact(static_cast<std::uint32_t>(bits));
    if (!target) return refuse(res, 400, "difficulty_bits encode a target that is zero or wider than 256 bits");
    auto address = body.find("miner_address");
    if (address == body.end() || !address->is_string()) return refuse(res, 400, "miner_address must be a string");
    const std::string& miner = address->get_ref<const std::string&>();
    if (!miner.starts_with("ZELK_")) return refuse(res, 400, "miner_address must begin with ZELK_");
    if (!unsigned_member(body, "thread_count", threads)) {
        return refuse(res, 400, "thread_count must be an unsigned integer");
    }
    if (threads > Node::max_threads()) {
        return refuse(res, 400, "thread_count must be at most " + std::to_string(Node::max_threads()) + " (" +
                                    std::to_string(MAX_THREADS_PER_CORE) + " per core); 0 means one per core");
    }
    if (!node.start(miner, static_cast<std::uint32_t>(bits), *target, Node::threads_for(threads))) {
        return refuse(res, 503, "the system refused the mining threads");
    }
    reply(res, 200, status_json(node.status()));
}

}  // namespace

bool node_answers(int port)
{
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(std::chrono::seconds(2));
    client.set_read_timeout(std::chrono::seconds(3));
    client.set_write_timeout(std::chrono::seconds(3));
    auto res = client.Get("/api/mining/status");
    if (!res || res->status != 200) return false;
    json status = json::parse(res->body, nullptr, false);
    return status.is_object() && status.contains("is_mining") && status["is_mining"].is_boolean();
}

NodeServer::NodeServer(Node& node) : node_(node), server_(std::make_unique<httplib::Server>())
{
    httplib::Server& s = *server_;
    // Not the library's default options, which let a second node share a taken port.
    s.set_socket_options([](socket_t sock) { set_listener_options(static_cast<std::intptr_t>(sock)); });
    s.set_payload_max_length(MAX_BODY);
    s.Get(R"(/api/address/([^/]+)/balance)", [this](const httplib::Request& req, httplib::Response& res) {
        reply(res, 200, {{"balance", node_.balance(req.matches[1])}});
    });
    s.Get("/api/mining/status",
          [this](const httplib::Request&, httplib::Response& res) { reply(res, 200, status_json(node_.status())); });
    const std::pair<const char*, httplib::Server::Handler> posts[] = {
        {"/api/mining/start", [this](const httplib::Request& req, httplib::Response& res) { start_mining(node_, req, res); }},
        {"/api/mining/stop",
         [this](const httplib::Request&, httplib::Response& res) {
             node_.stop();
             reply(res, 200, status_json(node_.status()));
         }},
    };
    for (const auto& [path, handler] : posts) s.Post(path, handler);
    // A request with neither Content-Length nor Transfer-Encoding has no body (RFC 9112,
    // 6.3), but Debian 12's cpp-httplib waits for one until its read time-out and then
    // answers 400. Such a POST is answered here, before the library reads, with its body
    // empty.
    s.set_pre_routing_handler([handlers = std::vector(std::begin(posts), std::end(posts))](
                                  const httplib::Request& req, httplib::Response& res) {
        if (req.method != "POST" || req.has_header("Content-Length") || req.has_header("Transfer-Encoding")) {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        for (const auto& [path, handler] : handlers) {
            if (req.path == path) {
                handler(req, res);
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        refuse(res, 404, "no such endpoint");
        return httplib::Server::HandlerResponse::Handled;
    });
    // Statuses the library sets itself (unknown path, oversized body) get a JSON reason too.
    s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return;
        const char* why = res.status == 404   ? "no such endpoint"
                          : res.status == 413 ? "the body is larger than 16 KiB"
                                              : "the request was not understood";
        refuse(res, res.status, why);
    });
    s.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        std::fprintf(stderr, "%s %s %d\n", req.method.c_str(), req.path.c_str(), res.status);
    });
}

NodeServer::~NodeServer() = default;

int NodeServer::bind(int port)
{
    if (port == 0) return server_->bind_to_any_port("127.0.0.1");
    return server_->bind_to_port("127.0.0.1", port) ? port : -1;
}

void NodeServer::serve()
{
    server_->listen_after_bind();
    served_ = true;
}

void NodeServer::stop()
{
    // The server ignores a stop that comes before its accept loop has started, which
    // would leave serve() running for good: ask again until it has returned.
    while (!served_) {
        server_->stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
