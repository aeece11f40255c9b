#pragma once

// The explorer API over HTTP on 127.0.0.1: the balance of an address and mining
// start, status and stop, with JSON bodies.

#include <atomic>
#include <memory>
#include <string>

#include "node.h"

namespace httplib {
class Server;
}

inline constexpr int DEFAULT_PORT = 18735;
inline constexpr size_t MAX_BODY = 16 * 1024;

// Whether a ZELK node answers the explorer API at 127.0.0.1:port: its mining status is
// a JSON object that says whether it mines. Waits a few seconds at most.
bool node_answers(int port);

class NodeServer {
public:
    explicit NodeServer(Node& node);
    ~NodeServer();
    NodeServer(const NodeServer&) = delete;
    NodeServer& operator=(const NodeServer&) = delete;

    // Binds 127.0.0.1:port (0: any free port); returns the port, or -1.
    int bind(int port);
    // Serves until stop() is called.
    void serve();
    // Ends serve(), which must be running or about to run on another thread.
    void stop();

private:
    Node& node_;
    std::unique_ptr<httplib::Server> server_;
    std::atomic<bool> served_{false};
};
