#include "hostile_server.h"

#include "test_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t MAX_REQUEST_HEAD = 64 * 1024;

// A certificate for 127.0.0.1 that signs itself: valid in every field but trust.
SSL_CTX* self_signed_context()
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX v3;
    X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
    if (X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, "IP:127.0.0.1")) {
        X509_add_ext(cert, san, -1);
        X509_EXTENSION_free(san);
    }
    X509_sign(cert, key, EVP_sha256());
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx, cert);
    SSL_CTX_use_PrivateKey(ctx, key);
    X509_free(cert);
    EVP_PKEY_free(key);
    return ctx;
}

std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

}  // namespace

HostileConnection::Wait HostileConnection::wait_for(short events, std::chrono::milliseconds limit)
{
    auto deadline = Clock::now() + limit;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left < 0) return Wait::Timeout;
        pollfd fds[2] = {{fd_, static_cast<short>(events | POLLIN), 0}, {stop_fd_, POLLIN, 0}};
        int n = ::poll(fds, 2, static_cast<int>(std::min<long long>(left, 1000)));
        if (n < 0) return Wait::Gone;
        if (fds[1].revents) return Wait::Gone;
        if (n == 0) continue;
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return Wait::Gone;
        if (fds[0].revents & POLLIN) {
            // Whatever the client sends while we stall is kept for the next request; an
            // end of stream means it has gone.
            char buffer[4096];
            ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return Wait::Gone;
            if (got > 0) pending_.append(buffer, static_cast<std::size_t>(got));
            if (events & POLLIN) return Wait::Ready;
        }
        if ((events & POLLOUT) && (fds[0].revents & POLLOUT)) return Wait::Ready;
    }
}

bool HostileConnection::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        if (!open() || wait_for(POLLOUT, std::chrono::seconds(30)) != Wait::Ready) return false;
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            return false;
        }
        sent_ += static_cast<std::size_t>(n);
        bytes.remove_prefix(static_cast<std::size_t>(n));
        std::size_t most = most_sent_.load();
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
    return open() && wait_for(0, length) == Wait::Timeout;
}

bool HostileConnection::flood(std::string_view bytes, std::size_t total)
{
    for (std::size_t done = 0; total == 0 || done < total;) {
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
    linger abortive{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    close();
}

void HostileConnection::close()
{
    if (!open()) return;
    ::close(fd_);
    fd_ = -1;
}

bool HostileConnection::read_request(HostileRequest& request)
{
    std::size_t end;
    while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
        if (pending_.size() > MAX_REQUEST_HEAD || !open()) return false;
        std::size_t before = pending_.size();
        if (wait_for(POLLIN, std::chrono::seconds(30)) != Wait::Ready && pending_.size() == before) return false;
    }
    std::string head = pending_.substr(0, end);
    pending_.erase(0, end + 4);
    std::size_t line_end = head.find("\r\n");
    std::string line = head.substr(0, line_end);
    request.headers = line_end == std::string::npos ? "" : head.substr(line_end + 2);
    std::size_t space = line.find(' ');
    request.method = line.substr(0, space);
    request.target = space == std::string::npos ? "" : line.substr(space + 1, line.rfind(' ') - space - 1);

    std::size_t length = 0;
    std::string lowered = lower(request.headers);
    if (std::size_t at = lowered.find("content-length:"); at != std::string::npos) {
        length = std::strtoull(lowered.c_str() + at + 15, nullptr, 10);
    }
    while (pending_.size() < length) {
        std::size_t before = pending_.size();
        if (wait_for(POLLIN, std::chrono::seconds(30)) != Wait::Ready && pending_.size() == before) return false;
    }
    request.body = pending_.substr(0, length);
    pending_.erase(0, length);
    return true;
}

HostileServer::HostileServer(HostileScript script, Transport transport)
    : script_(std::move(script)), transport_(transport)
{
    if (transport_ == Transport::SelfSignedTls) tls_ = self_signed_context();
    (void)::pipe2(stop_pipe_, O_CLOEXEC);
    listen_fd_ = bound_loopback_socket(&port_);
    ::listen(listen_fd_, 512);
    acceptor_ = std::thread([this] {
        for (;;) {
            pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) continue;
            int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            ++connections_;
            std::lock_guard lock(mutex_);
            workers_.emplace_back([this, client] { serve(client); });
        }
    });
}

HostileServer::~HostileServer()
{
    (void)::write(stop_pipe_[1], "x", 1);
    acceptor_.join();
    for (std::thread& worker : workers_) worker.join();
    ::close(listen_fd_);
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
    if (tls_) SSL_CTX_free(static_cast<SSL_CTX*>(tls_));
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

void HostileServer::serve(int fd)
{
    if (tls_) {
        // Only the handshake matters: a client that checks certificates refuses this one.
        timeval limit{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        SSL* ssl = SSL_new(static_cast<SSL_CTX*>(tls_));
        SSL_set_fd(ssl, fd);
        std::string outcome;
        if (SSL_accept(ssl) != 1) {
            const char* reason = ERR_reason_error_string(ERR_peek_last_error());
            outcome = reason ? reason : "handshake failed";
        }
        ERR_clear_error();
        SSL_free(ssl);
        ::close(fd);
        std::lock_guard lock(mutex_);
        tls_outcomes_.push_back(outcome);
        return;
    }
    HostileConnection connection(fd, stop_pipe_[0], most_sent_);
    HostileRequest request;
    while (connection.open() && connection.read_request(request)) {
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        script_(connection, request);
    }
    connection.close();
}
