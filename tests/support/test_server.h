#pragma once

// A real HTTP server on 127.0.0.1 for the API and worker tests, scripted per route and
// recording every request it receives.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.h"  // how the tests wait for the record to fill
#include "support/sockets.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

struct ScriptedReply {
    int status = 200;
    std::string body;
    std::string location;                                   // a redirect target, with 3xx
    std::chrono::milliseconds before_headers{0};            // delay before the status line
    std::chrono::milliseconds stall_in_body{0};             // pause after the first half of the body
    std::size_t repeat_body = 1;                            // the body is sent this many times
};

struct RecordedRequest {
    std::string method;
    std::string path;
    std::multimap<std::string, std::string> headers;  // as received; the server's own notes removed
    std::string body;
    int client_port = 0;
    std::chrono::steady_clock::time_point arrived;
    bool body_cut_short = false;  // the client closed the connection before the whole reply body was sent
};

class TestServer {
public:
    TestServer();
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // "http://127.0.0.1:PORT"
    std::string url() const;
    // Replies to METHOD PATH from now on; unscripted requests get 404. A path
    // "/hop/N/REST" reaches "/REST" after N redirects.
    void script(const std::string& method, const std::string& path, ScriptedReply reply);
    // Replies to METHOD PATH with these in turn, one a request, and then with the last
    // one from there on.
    void script(const std::string& method, const std::string& path, std::vector<ScriptedReply> replies);

    std::vector<RecordedRequest> requests() const;
    std::size_t count(const std::string& method, const std::string& path) const;

private:
    void handle(const std::string& method, const httplib::Request& req, httplib::Response& res);

    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> served_{false};
    mutable std::mutex mutex_;
    std::condition_variable stopping_;
    bool stopped_ = false;
    std::map<std::string, std::vector<ScriptedReply>> replies_;
    std::map<std::string, std::size_t> replied_;  // how many of a route's replies were given
    std::vector<RecordedRequest> requests_;
};

// A port on 127.0.0.1 that refuses connections: bound but never listening, and held
// while the object lives, so that no other process (a test running beside) can take it
// and answer, or hold, what was meant to be refused.
class RefusedPort {
public:
    RefusedPort();
    ~RefusedPort();
    RefusedPort(const RefusedPort&) = delete;
    RefusedPort& operator=(const RefusedPort&) = delete;
    // "http://127.0.0.1:PORT"
    std::string url() const;

private:
    Socket fd_ = NO_SOCKET;
    int port_ = 0;
};
// A listener that accepts a connection and closes it without answering.
class ClosingServer {
public:
    ClosingServer();
    ~ClosingServer();
    std::string url() const;

private:
    Socket fd_ = NO_SOCKET;
    int port_ = 0;
    std::thread thread_;
};
