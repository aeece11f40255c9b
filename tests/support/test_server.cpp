/*
 * Runs small servers on background threads for the tests to talk to. TestServer sends each GET and
 * POST through handle(), which records the request, looks up the reply under "METHOD path" and
 * sends it whole or in pieces, with the scripted delays. The test's thread and the handlers share
 * the scripts, counts, records and stop flag, all under mutex_, and stopping_ cuts delays short
 * when the server is destroyed. RefusedPort and ClosingServer use bare sockets to play peers that
 * never answer.
 */
#include "test_server.h"

#include <algorithm>

#include <httplib.h>

namespace {

const char* const SERVER_NOTES[] = {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"};

}  // namespace

TestServer::TestServer() : server_(std::make_unique<httplib::Server>())
{
    // `method` is captured by copy, because the handlers outlive this constructor.
    auto on = [this](const std::string& method) {
        return [this, method](const httplib::Request& req, httplib::Response& res) { handle(method, req, res); };
    };
    server_->Get(".*", on("GET"));
    server_->Post(".*", on("POST"));
    server_->set_keep_alive_max_count(100000);  // the default ends a connection after 5 requests
    // Binding before the thread starts means port_ is set, and url() usable, once the constructor
    // returns.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] {
        server_->listen_after_bind();
        served_ = true;
    });
    // The socket already listens: connections made before the accept loop runs just queue.
}

TestServer::~TestServer()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so that a handler between testing stopped_ and going to sleep cannot
        // miss the wake-up.
        stopped_ = true;
    }
    stopping_.notify_all();
    // A stop that comes before the accept loop has started is ignored: ask until it ends.
    while (!served_) {
        server_->stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    thread_.join();
}

std::string TestServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void TestServer::script(const std::string& method, const std::string& path, ScriptedReply reply)
{
    // The last reply of a list repeats, so a list of one answers every request to the route.
    script(method, path, std::vector<ScriptedReply>{std::move(reply)});
}

void TestServer::script(const std::string& method, const std::string& path, std::vector<ScriptedReply> replies)
{
    std::lock_guard lock(mutex_);
    replies_[method + " " + path] = std::move(replies);
    // Scripting a route again starts its new list from the first reply. Both maps change under one
    // lock, so no handler pairs new replies with an old count.
    replied_[method + " " + path] = 0;
}

std::vector<RecordedRequest> TestServer::requests() const
{
    std::lock_guard lock(mutex_);
    // A copy, which the caller can walk while handlers go on adding records.
    return requests_;
}

std::size_t TestServer::count(const std::string& method, const std::string& path) const
{
    std::size_t n = 0;
    // requests() takes the lock itself; holding mutex_ here as well would lock it twice. The
    // comparison adds 1 for a match and 0 otherwise.
    for (const RecordedRequest& r : requests()) n += r.method == method && r.path == path;
    return n;
}

void TestServer::handle(const std::string& method, const httplib::Request& req, httplib::Response& res)
{
    RecordedRequest record{method, req.path, {}, req.body, req.remote_port, std::chrono::steady_clock::now()};
    for (const auto& [name, value] : req.headers) record.headers.emplace(name, value);
    for (const char* note : SERVER_NOTES) record.headers.erase(note);
    std::size_t index;
    ScriptedReply reply;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(record);
        // Records are only ever appended, so the index stays good for the completion callback,
        // where a reference could dangle after the vector grows.
        index = requests_.size() - 1;
        auto it = replies_.find(method + " " + req.path);
        if (it != replies_.end() && !it->second.empty()) {
            std::size_t& given = replied_[it->first];
            // With two replies, `given` of 0, 1 and 2 picks entries 0, 1 and 1.
            reply = it->second[std::min(given, it->second.size() - 1)];
            ++given;
        } else {
            reply.status = 404;
            reply.body = "not scripted";
        }
    }

    // This replaces whatever was looked up above, though the request stays recorded. "/hop/3/api"
    // gives hops 3 and tail "/api", so it redirects to "/hop/2/api"; "/hop/1/api" redirects to
    // "/api" itself.
    if (req.path.starts_with("/hop/")) {
        std::string rest = req.path.substr(5);
        auto slash = rest.find('/');
        int hops = std::stoi(rest.substr(0, slash));
        std::string tail = slash == std::string::npos ? "" : rest.substr(slash);
        reply = ScriptedReply{};
        reply.status = 302;
        reply.location = hops > 1 ? "/hop/" + std::to_string(hops - 1) + tail : tail;
    }

    if (reply.before_headers.count() > 0) {
        std::unique_lock lock(mutex_);
        // Waiting releases mutex_, so other requests are served during the delay.
        stopping_.wait_for(lock, reply.before_headers, [this] { return stopped_; });
    }
    res.status = reply.status;
    if (!reply.location.empty()) res.set_header("Location", reply.location);

    // A reply sent this way has no completion callback, so its body_cut_short stays false.
    if (reply.stall_in_body.count() == 0 && reply.repeat_body == 1) {
        res.set_content(reply.body, "application/json");
        return;
    }
    // Streamed: the body in pieces, so the server notices a client that stops reading.
    std::size_t total = reply.body.size() * reply.repeat_body;
    // The total is announced up front: a 10-byte body repeated 3 times makes 30, and the provider
    // is called until that much is written. `reply` is copied because handle() returns before the
    // first call.
    res.set_content_provider(
        total, "application/json",
        [this, reply, index, sent_halves = std::make_shared<int>(0)](size_t offset, size_t, httplib::DataSink& sink) {
            const std::string& piece = reply.body;
            if (reply.stall_in_body.count() > 0) {
                // A 9-byte body goes out as 4 bytes, the pause, then 5.
                size_t half = piece.size() / 2;
                if (*sent_halves == 0) {
                    ++*sent_halves;
                    return sink.write(piece.data(), half);
                }
                {
                    std::unique_lock lock(mutex_);
                    stopping_.wait_for(lock, reply.stall_in_body, [this] { return stopped_; });
                }
                return sink.write(piece.data() + half, piece.size() - half);
            }
            (void)offset;
            return sink.write(piece.data(), piece.size());
        },
        // Told whether the whole body went out: a client that hung up cut it short,
        // whether the server noticed in a write or before the next one.
        [this, index](bool success) {
            std::lock_guard lock(mutex_);
            requests_[index].body_cut_short = !success;
        });
}

RefusedPort::RefusedPort() { fd_ = bound_loopback_socket(&port_); }
RefusedPort::~RefusedPort() { close_socket(fd_); }
std::string RefusedPort::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

ClosingServer::ClosingServer()
{
    fd_ = bound_loopback_socket(&port_);
    listen_on(fd_, 16);
    thread_ = std::thread([fd = fd_] {
        for (;;) {
            Socket client = accept_client(fd);
            // Closing the listener makes the accept fail, which is how the loop ends.
            if (client == NO_SOCKET) return;
            // A client that sends nothing must not keep the server from stopping.
            set_receive_timeout(client, std::chrono::seconds(1));
            // Takes in what the client sent first: closing with unread data would reset the
            // connection rather than end it.
            char buffer[4096];
            (void)receive(client, buffer, sizeof buffer);
            close_socket(client);
        }
    });
}

ClosingServer::~ClosingServer()
{
    // Must come before the join, which would otherwise wait on a thread blocked in accept.
    shut_and_close(fd_);
    thread_.join();
}

std::string ClosingServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }
