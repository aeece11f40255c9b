#include "api/node_api.h"

using nlohmann::json;

namespace {

// A body must be one JSON value and nothing else. The reader would also skip a leading
// byte order mark, and take a NUL byte for the end of the text, ignoring what follows it.
bool plain_json_text(std::string_view body)
{
    return !body.starts_with("\xEF\xBB\xBF") && body.find('\0') == std::string_view::npos;
}

}  // namespace

std::string write_start_body(const MiningStartRequest& request)
{
    // nlohmann's objects keep their members sorted, which is the wire's order.
    json body = {{"difficulty_bits", request.difficulty_bits},
                 {"miner_address", request.miner_address},
                 {"thread_count", request.thread_count}};
    return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<BalanceResponse> read_balance_reply(std::string_view body)
{
    // The document keeps only the last of duplicate members, so count them as they pass.
    int balance_members = 0;
    auto count = [&](int depth, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::key && depth == 1 && parsed == "balance") ++balance_members;
        return true;
    };
    if (!plain_json_text(body)) return std::nullopt;
    json doc = json::parse(body.begin(), body.end(), count, false);
    if (doc.is_discarded()) return std::nullopt;
    if (doc.is_object()) {
        auto it = doc.find("balance");
        if (balance_members != 1 || it == doc.end() || !it->is_number()) return std::nullopt;
        return BalanceResponse{it->get<double>()};
    }
    if (doc.is_array() && doc.size() == 1 && doc[0].is_number()) return BalanceResponse{doc[0].get<double>()};
    return std::nullopt;
}

Polling apply_status_reply(MiningStatus& status, const json& reply)
{
    if (!reply.is_object()) return Polling::Continues;
    if (auto it = reply.find("is_mining"); it != reply.end() && it->is_boolean()) {
        status.is_mining = it->get<bool>();
        if (!status.is_mining) return Polling::Ends;
    }
    if (auto it = reply.find("hash_rate"); it != reply.end() && it->is_number()) {
        status.hash_rate = it->get<double>();
    }
    // Only a plain unsigned integer: 3.0, -1 and 1e2 come back as other number kinds.
    if (auto it = reply.find("blocks_found"); it != reply.end() && it->is_number_unsigned()) {
        status.blocks_found = it->get<std::uint64_t>();
    }
    return Polling::Continues;
}

BalanceOutcome fetch_balance(HttpClient& client, const std::string& address, const std::string& base)
{
    HttpReply reply = client.send(Method::Get, base + "/address/" + address + "/balance", nullptr, ReadBody::OnSuccess);
    if (!reply.replied || reply.status < 200 || reply.status > 299) return {BalanceOutcome::Kind::Failed};
    if (!reply.body_read) return {BalanceOutcome::Kind::BadReply};
    std::optional<BalanceResponse> balance = read_balance_reply(reply.body);
    if (!balance) return {BalanceOutcome::Kind::BadReply};
    return {BalanceOutcome::Kind::Balance, balance->balance};
}

StartOutcome post_mining_start(HttpClient& client, const std::string& base, const MiningStartRequest& request)
{
    std::string body = write_start_body(request);
    HttpReply reply = client.send(Method::Post, base + "/mining/start", &body, ReadBody::Never);
    if (!reply.replied) return StartOutcome::Failed;
    return reply.status >= 200 && reply.status <= 299 ? StartOutcome::Accepted : StartOutcome::NotAccepted;
}

StatusOutcome get_mining_status(HttpClient& client, const std::string& base)
{
    HttpReply reply = client.send(Method::Get, base + "/mining/status", nullptr, ReadBody::Always);
    if (!reply.body_read || !plain_json_text(reply.body)) return std::nullopt;
    json doc = json::parse(reply.body, nullptr, false);
    if (doc.is_discarded()) return std::nullopt;
    return doc;
}

StopOutcome post_mining_stop(HttpClient& client, const std::string& base)
{
    HttpReply reply = client.send(Method::Post, base + "/mining/stop", nullptr, ReadBody::Never);
    return reply.replied ? StopOutcome::Answered : StopOutcome::Failed;
}
