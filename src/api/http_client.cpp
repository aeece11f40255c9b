#include "api/http_client.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

namespace {

using Clock = std::chrono::steady_clock;

bool is_http_url(const CurlLibrary& curl, const std::string& url)
{
    CURLU* parsed = curl.url();
    if (!parsed) return false;
    bool ok = curl.url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    char* scheme = nullptr;
    if (ok && curl.url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) {
        std::string_view s(scheme);
        ok = s == "http" || s == "https";
        curl.free(scheme);
    } else {
        ok = false;
    }
    curl.url_cleanup(parsed);
    return ok;
}

struct Transfer {
    ReadBody read = ReadBody::Never;
    std::size_t cap = 0;
    HttpReply reply;
    bool in_redirect = false;  // the header block being read belongs to a redirect hop
    bool empty_body = false;   // the block announced Content-Length: 0
    bool headers_done = false;
    bool skipped_body = false;
    bool over_cap = false;
    Clock::time_point headers_at;
};

bool wants_body(const Transfer& t)
{
    switch (t.read) {
    case ReadBody::Never: return false;
    case ReadBody::OnSuccess: return t.reply.status >= 200 && t.reply.status <= 299;
    case ReadBody::Always: return true;
    }
    return false;
}

// The trimmed value of a "Name: value" header line whose name is `lower_name`.
bool header_value(std::string_view line, std::string_view lower_name, std::string& value)
{
    if (line.size() <= lower_name.size() || line[lower_name.size()] != ':') return false;
    for (size_t i = 0; i < lower_name.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(line[i])) != lower_name[i]) return false;
    }
    std::string_view rest = line.substr(lower_name.size() + 1);
    size_t first = rest.find_first_not_of(" \t\r\n");
    size_t last = rest.find_last_not_of(" \t\r\n");
    value = first == std::string_view::npos ? "" : std::string(rest.substr(first, last - first + 1));
    return true;
}

size_t on_header(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // A new header block: the first, one after a redirect, or after "100 Continue".
        auto space = line.find(' ');
        t->reply.status = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
        t->in_redirect = false;
        t->empty_body = false;
    } else if (line == "\r\n" || line == "\n") {
        long s = t->reply.status;
        if (s >= 200 && !t->in_redirect && !t->headers_done) {
            t->headers_done = true;
            t->headers_at = Clock::now();
            t->reply.replied = true;
            if (!wants_body(*t) && !t->empty_body) {
                t->skipped_body = true;
                return 0;  // ends the transfer: this body is never downloaded
            }
        }
    } else if (std::string value; header_value(line, "location", value)) {
        // libcurl follows every 3xx that names a Location, the rare codes too, and only those.
        if (!value.empty() && t->reply.status >= 300 && t->reply.status <= 399) t->in_redirect = true;
    } else if (header_value(line, "content-length", value)) {
        // Nothing to skip: letting an empty body "arrive" keeps the connection for reuse.
        t->empty_body = value == "0";
    }
    return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    if (t->in_redirect) return n;  // a redirect's own body, which nobody reads
    if (t->reply.body.size() + n > t->cap) {
        t->over_cap = true;
        return 0;
    }
    t->reply.body.append(data, n);
    return n;
}

}  // namespace

HttpClient::HttpClient(HttpSettings settings) : settings_(settings), curl_(curl_library())
{
    if (!curl_) return;
    easy_ = curl_->easy_init();
    multi_ = curl_->multi_init();
}

HttpClient::~HttpClient()
{
    if (multi_) curl_->multi_cleanup(multi_);
    if (easy_) curl_->easy_cleanup(easy_);
}

HttpReply HttpClient::send(Method method, const std::string& url, const std::string* json_body, ReadBody read)
{
    Transfer t;
    t.read = read;
    t.cap = settings_.body_cap;
    if (!ok() || !is_http_url(*curl_, url)) return t.reply;

    curl_->easy_reset(easy_);  // keeps the connection cache
    curl_->easy_setopt(easy_, CURLOPT_URL, url.c_str());
    curl_->easy_setopt(easy_, CURLOPT_PATH_AS_IS, 1L);
    // Straight to the URL: an empty proxy also stops libcurl from taking one from the
    // environment (http_proxy, HTTPS_PROXY, ALL_PROXY, ...), which would steer every request.
    curl_->easy_setopt(easy_, CURLOPT_PROXY, "");
    curl_->easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_->easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    if (curl_->ca_file) curl_->easy_setopt(easy_, CURLOPT_CAINFO, curl_->ca_file);
    curl_->easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_->easy_setopt(easy_, CURLOPT_MAXREDIRS, settings_.max_redirects);
    curl_->easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_->easy_setopt(easy_, CURLOPT_HEADERFUNCTION, on_header);
    curl_->easy_setopt(easy_, CURLOPT_HEADERDATA, &t);
    curl_->easy_setopt(easy_, CURLOPT_WRITEFUNCTION, on_body);
    curl_->easy_setopt(easy_, CURLOPT_WRITEDATA, &t);
    curl_->easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.header_timeout.count()));

    // An empty value removes a header libcurl would add on its own.
    curl_slist* headers = curl_->slist_append(nullptr, "Accept: */*");
    headers = curl_->slist_append(headers, "Expect:");
    if (method == Method::Post) {
        headers = curl_->slist_append(headers, json_body ? "Content-Type: application/json" : "Content-Type:");
        curl_->easy_setopt(easy_, CURLOPT_POST, 1L);
        curl_->easy_setopt(easy_, CURLOPT_POSTFIELDS, json_body ? json_body->c_str() : "");
        curl_->easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE,
                           static_cast<curl_off_t>(json_body ? json_body->size() : 0));
    }
    curl_->easy_setopt(easy_, CURLOPT_HTTPHEADER, headers);

    // Driven through the multi interface so both time-outs are kept to the millisecond.
    Clock::time_point started = Clock::now();
    bool timed_out = false;
    curl_->multi_add_handle(multi_, easy_);
    for (int running = 1;;) {
        if (curl_->multi_perform(multi_, &running) != CURLM_OK || running == 0) break;
        Clock::time_point deadline =
            t.headers_done ? t.headers_at + settings_.body_timeout : started + settings_.header_timeout;
        Clock::time_point now = Clock::now();
        if (now >= deadline) {
            timed_out = true;
            break;
        }
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        curl_->multi_poll(multi_, nullptr, 0, static_cast<int>(std::min<long long>(wait, 1000)), nullptr);
    }
    CURLcode result = CURLE_OK;
    int queued = 0;
    while (CURLMsg* msg = curl_->multi_info_read(multi_, &queued)) {
        if (msg->msg == CURLMSG_DONE) result = msg->data.result;
    }
    curl_->multi_remove_handle(multi_, easy_);
    curl_->slist_free_all(headers);

    t.reply.body_read = t.reply.replied && !t.skipped_body && !t.over_cap && !timed_out && result == CURLE_OK;
    if (!t.reply.body_read) t.reply.body.clear();
    return t.reply;
}
