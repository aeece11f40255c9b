// The balance-reply reader on arbitrary bodies: never crashes, accepts only JSON, and
// what it accepts is a real number.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "api/node_api.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view body(reinterpret_cast<const char*>(data), size);
    std::optional<BalanceResponse> reply = read_balance_reply(body);
    if (reply) {
        if (!nlohmann::json::accept(body)) std::abort();
        // Independently of the JSON library: an object or an array, with nothing but
        // JSON whitespace around it.
        std::size_t first = body.find_first_not_of(" \t\n\r");
        std::size_t last = body.find_last_not_of(" \t\n\r");
        if (first == std::string_view::npos) std::abort();
        char open = body[first];
        char close = body[last];
        if (!((open == '{' && close == '}') || (open == '[' && close == ']'))) std::abort();
        if (std::isnan(reply->balance)) std::abort();
    }
    return 0;
}
