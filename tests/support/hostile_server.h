#pragma once

// A loopback TCP server that answers each HTTP request with whatever bytes its script
// sends, as slowly or as wrongly as it likes: trickled headers, stalls, resets, lying
// lengths, endless bodies, or, with TLS, a certificate nobody signed. Every wait also
// watches for the server stopping, so a test never waits on its own script.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/sockets.h"

struct TlsContext;

struct HostileRequest {
    std::string method;
    std::string target;   // as on the request line
    std::string headers;  // the raw header lines, request line excluded
    std::string body;
};

// One accepted connection, as the script sees it. Every call returns false once the
// client has gone away or the server is stopping; the script should then return.
class HostileConnection {
public:
    // `most_sent` is raised to this connection's count of bytes sent as they go out.
    HostileConnection(Socket fd, Socket stop, std::atomic<std::size_t>& most_sent)
        : fd_(fd), stop_(stop), most_sent_(most_sent)
    {
    }

    bool send(std::string_view bytes);
    // One byte, then `gap`, then the next.
    bool trickle(std::string_view bytes, std::chrono::milliseconds gap);
    bool pause(std::chrono::milliseconds length);
    // Sends `bytes` over and over until `total` bytes went out (0: no end).
    bool flood(std::string_view bytes, std::size_t total = 0);
    // Answers nothing, until the client leaves.
    void hold();
    // Ends the connection with a TCP reset rather than an orderly close.
    void reset();
    void close();

    bool open() const { return fd_ != NO_SOCKET; }

    // Reads the next request on this connection; false when there is none.
    bool read_request(HostileRequest& request);

private:
    enum class Wait { Ready, Timeout, Gone };
    Wait wait_for(short wanted, std::chrono::milliseconds limit);

    Socket fd_;
    Socket stop_;
    std::string pending_;  // bytes read past the last request
    std::atomic<std::size_t>& most_sent_;
    std::size_t sent_ = 0;
};

using HostileScript = std::function<void(HostileConnection&, const HostileRequest&)>;

class HostileServer {
public:
    enum class Transport { Plain, SelfSignedTls };

    // Whether this build can serve TLS: the Windows build has no OpenSSL.
    static bool tls_available();

    explicit HostileServer(HostileScript script, Transport transport = Transport::Plain);
    ~HostileServer();
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:PORT" or "https://..." with TLS.
    std::string url() const;

    std::vector<HostileRequest> requests() const;
    std::size_t connections() const { return connections_.load(); }
    // The largest number of reply bytes one connection sent.
    std::size_t most_sent() const { return most_sent_.load(); }
    // Why each TLS handshake failed, as OpenSSL names it ("" for one that succeeded).
    std::vector<std::string> tls_outcomes() const;

private:
    void serve(Socket fd);

    HostileScript script_;
    Transport transport_;
    Socket listen_fd_ = NO_SOCKET;
    StopSignal stop_;
    int port_ = 0;
    TlsContext* tls_ = nullptr;  // with its certificate
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::vector<std::thread> workers_;
    std::vector<HostileRequest> requests_;
    std::vector<std::string> tls_outcomes_;
    std::atomic<std::size_t> connections_{0};
    std::atomic<std::size_t> most_sent_{0};
};
