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
        if (std::isnan(reply->balance)) std::abort();
    }
    return 0;
}
