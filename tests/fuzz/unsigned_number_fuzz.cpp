// The thread-count and difficulty parser against a small independent reference: an
// optional "+", then digits only, compared as decimal text with the type's maximum.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/parse.h"

namespace {

// What the grammar gives for `text` within `max` (written in decimal), by hand.
std::optional<std::uint64_t> reference(std::string text, const std::string& max)
{
    if (!text.empty() && text[0] == '+') text.erase(0, 1);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    text.erase(0, std::min(text.find_first_not_of('0'), text.size() - 1));
    if (text.size() > max.size() || (text.size() == max.size() && text > max)) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) value = value * 10 + static_cast<std::uint64_t>(c - '0');
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    if (parse_unsigned(text) != reference(text, "18446744073709551615")) std::abort();
    if (parse_unsigned(text, UINT32_MAX) != reference(text, "4294967295")) std::abort();
    return 0;
}
