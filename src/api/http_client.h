#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "platform/curl_library.h"

// The HTTP layer under the node requests: one libcurl handle per client, reused so a
// worker's polls keep their connection. Only http and https, for requests and for
// redirects; never through a proxy; no header of ours beyond Accept and, on a JSON
// post, Content-Type.

struct HttpSettings {
    std::chrono::milliseconds header_timeout = std::chrono::seconds(30);  // until status and headers
    std::chrono::milliseconds body_timeout = std::chrono::seconds(30);    // then, for the body
    std::size_t body_cap = 1 << 20;  // a longer body counts as unreadable
    long max_redirects = 10;
};

enum class Method { Get, Post };

// Which bodies are worth downloading: the others end the transfer once the status is known.
enum class ReadBody { Never, OnSuccess, Always };

struct HttpReply {
    bool replied = false;     // a final status line and headers arrived
    long status = 0;
    bool body_read = false;   // the whole body arrived within the time-out and the cap
    std::string body;
};

class HttpClient {
public:
    explicit HttpClient(HttpSettings settings = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    bool ok() const { return easy_ != nullptr && multi_ != nullptr; }

    // Blocks until the reply is known. `json_body` is sent with a POST (null: an empty
    // body); a text that does not parse as an http or https URL fails without traffic.
    HttpReply send(Method method, const std::string& url, const std::string* json_body, ReadBody read);

private:
    HttpSettings settings_;
    const CurlLibrary* curl_;
    CURL* easy_ = nullptr;
    CURLM* multi_ = nullptr;
};
