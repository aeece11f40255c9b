/*
 * Runs a loopback server whose replies come from a test's script, including slow, endless or
 * cut-off ones. An acceptor thread starts a worker for each connection, and the worker reads one
 * request at a time, records it and hands it to the script. Reads, sends and stalls go through one
 * wait that also watches the stop socket, so the destructor can wake a stalled script before
 * joining its thread. The mutex guards the recorded requests and handshake outcomes, which a test
 * may read while workers run.
 */
#include "hostile_server.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "hostile_tls.h"

using Clock = std::chrono::steady_clock;

namespace {

// Checked only while the blank line ending the head has not arrived; the body is not counted
// against it.
constexpr std::size_t MAX_REQUEST_HEAD = 64 * 1024;

std::string lower(std::string_view text)
{
    std::string out(text);
    // Taking unsigned char matters: tolower on a negative char is undefined.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

}  // namespace

// Gone covers a wait error, the stop signal and a client that closed; Timeout means the whole
// limit passed. With wanted 0 incoming data never ends the wait, which is how pause() and hold()
// stall.
HostileConnection::Wait HostileConnection::wait_for(short wanted, std::chrono::milliseconds limit)
{
    auto deadline = Clock::now() + limit;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left < 0) return Wait::Timeout;
        // Reading is watched even when only writing is wanted, so a client's hang-up is noticed.
        SocketWait waits[2] = {{fd_, static_cast<short>(wanted | READABLE)}, {stop_, READABLE}};
        // Waits in slices of at most a second; a slice that ends with nothing found goes round
        // again until the deadline.
        int n = wait_sockets(waits, 2, static_cast<int>(std::min<long long>(left, 1000)));
        if (n < 0) return Wait::Gone;
        if (waits[1].found) return Wait::Gone;
        if (n == 0) continue;
        if (waits[0].found & BROKEN) return Wait::Gone;
        if (waits[0].found & READABLE) {
            // Whatever the client sends while we stall is kept for the next request; an
            // end of stream means it has gone.
            char buffer[4096];
            Transfer got = receive_now(fd_, buffer, sizeof buffer);
            if (got.kind == Transfer::Kind::Ended || got.kind == Transfer::Kind::Failed) return Wait::Gone;
            pending_.append(buffer, got.bytes);
            if (wanted & READABLE) return Wait::Ready;
        }
        if ((wanted & WRITABLE) && (waits[0].found & WRITABLE)) return Wait::Ready;
    }
}

bool HostileConnection::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        if (!open() || wait_for(WRITABLE, std::chrono::seconds(30)) != Wait::Ready) return false;
        Transfer sent = send_now(fd_, bytes.data(), bytes.size());
        if (sent.kind == Transfer::Kind::WouldBlock) continue;
        if (sent.kind != Transfer::Kind::Moved) return false;
        sent_ += sent.bytes;
        bytes.remove_prefix(sent.bytes);
        std::size_t most = most_sent_.load();
        // Raises the maximum shared between connections without a lock. A failed exchange reloads
        // most, so with 500 sent here and 800 stored by another thread the loop ends and 800
        // stays.
        while (sent_ > most && !most_sent_.compare_exchange_weak(most, sent_)) {
        }
    }
    return true;
}

bool HostileConnection::trickle(std::string_view bytes, std::chrono::milliseconds gap)
{
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0 && !pause(gap)) return false;
        if (!send(bytes.substr(i, 1))) return false;
    }
    return true;
}

bool HostileConnection::pause(std::chrono::milliseconds length)
{
    // Only a full timeout counts as success; Gone tells the script to stop.
    return open() && wait_for(0, length) == Wait::Timeout;
}

bool HostileConnection::flood(std::string_view bytes, std::size_t total)
{
    for (std::size_t done = 0; total == 0 || done < total;) {
        // The last piece is cut to fit: 10 bytes with a total of 25 go out as 10, 10 and 5. A
        // total of 0 repeats until a send fails.
        std::string_view piece = total == 0 ? bytes : bytes.substr(0, std::min(bytes.size(), total - done));
        if (!send(piece)) return false;
        done += piece.size();
    }
    return true;
}

void HostileConnection::hold()
{
    while (open() && wait_for(0, std::chrono::hours(1)) == Wait::Timeout) {
    }
}

void HostileConnection::reset()
{
    if (!open()) return;
    // Must come before close(), which gives up the descriptor.
    set_abortive_close(fd_);
    close();
}

void HostileConnection::close()
{
    if (!open()) return;
    close_socket(fd_);
    fd_ = NO_SOCKET;
}

bool HostileConnection::read_request(HostileRequest& request)
{
    std::size_t end;
    // Bytes left from an earlier read or stall may already hold a whole request, so the buffer is
    // searched before any waiting.
    while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
        if (pending_.size() > MAX_REQUEST_HEAD || !open()) return false;
        std::size_t before = pending_.size();
        if (wait_for(READABLE, std::chrono::seconds(30)) != Wait::Ready && pending_.size() == before) return false;
    }
    std::string head = pending_.substr(0, end);
    pending_.erase(0, end + 4);
    std::size_t line_end = head.find("\r\n");
    std::string line = head.substr(0, line_end);
    request.headers = line_end == std::string::npos ? "" : head.substr(line_end + 2);
    std::size_t space = line.find(' ');
    request.method = line.substr(0, space);
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, giving 2 characters, "/a". With a single
    // space the count wraps to npos and takes the rest of the line.
    request.target = space == std::string::npos ? "" : line.substr(space + 1, line.rfind(' ') - space - 1);

    std::size_t length = 0;
    std::string lowered = lower(request.headers);
    if (std::size_t at = lowered.find("content-length:"); at != std::string::npos) {
        length = std::strtoull(lowered.c_str() + at + 15, nullptr, 10);
    }
    while (pending_.size() < length) {
        std::size_t before = pending_.size();
        if (wait_for(READABLE, std::chrono::seconds(30)) != Wait::Ready && pending_.size() == before) return false;
    }
    request.body = pending_.substr(0, length);
    pending_.erase(0, length);
    return true;
}

bool HostileServer::tls_available() { return ::tls_available(); }

HostileServer::HostileServer(HostileScript script, Transport transport)
    : script_(std::move(script)), transport_(transport)
{
    if (transport_ == Transport::SelfSignedTls) tls_ = self_signed_context();
    // Bound and listening before the thread starts, so url() is usable once the constructor
    // returns.
    listen_fd_ = bound_loopback_socket(&port_);
    listen_on(listen_fd_, 512);
    acceptor_ = std::thread([this] {
        for (;;) {
            SocketWait waits[2] = {{listen_fd_, READABLE}, {stop_.socket(), READABLE}};
            if (wait_sockets(waits, 2, -1) < 0) return;
            if (waits[1].found) return;
            if (!(waits[0].found & READABLE)) continue;
            Socket client = accept_client(listen_fd_);
            if (client == NO_SOCKET) continue;
            ++connections_;
            std::lock_guard lock(mutex_);
            workers_.emplace_back([this, client] { serve(client); });
        }
    });
}

HostileServer::~HostileServer()
{
    // The order matters: the signal wakes the threads, and the acceptor is joined before workers_
    // is walked because it adds to that list. The socket and TLS context go last, when no thread
    // uses them.
    stop_.raise();
    acceptor_.join();
    for (std::thread& worker : workers_) worker.join();
    close_socket(listen_fd_);
    if (tls_) free_tls_context(tls_);
}

std::string HostileServer::url() const
{
    return std::string(transport_ == Transport::Plain ? "http" : "https") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<HostileRequest> HostileServer::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::string> HostileServer::tls_outcomes() const
{
    std::lock_guard lock(mutex_);
    return tls_outcomes_;
}

void HostileServer::serve(Socket fd)
{
    // In this mode only the handshake's outcome is recorded; no request is read and the script
    // never runs.
    if (transport_ == Transport::SelfSignedTls) {
        std::string outcome = tls_handshake(tls_, fd);
        close_socket(fd);
        std::lock_guard lock(mutex_);
        tls_outcomes_.push_back(outcome);
        return;
    }
    HostileConnection connection(fd, stop_.socket(), most_sent_);
    HostileRequest request;
    while (connection.open() && connection.read_request(request)) {
        {
            // Recorded before the script answers, so a client holding a reply finds its request
            // listed. The lock is dropped first, since a script may stall for long.
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        script_(connection, request);
    }
    connection.close();
}
