// The send form's number parser against a small independent reference of its grammar:
// a regular expression for what is a number, and the C library's strtod for its value.
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>

#include "app/parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::regex number(
        R"([+-]?(([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?|[iI][nN][fF]([iI][nN][iI][tT][yY])?))",
        std::regex::ECMAScript | std::regex::optimize);
    std::string text(reinterpret_cast<const char*>(data), size);
    std::optional<double> ours = parse_decimal(text);
    bool reference = std::memchr(text.data(), '\0', text.size()) == nullptr && std::regex_match(text, number);
    if (ours.has_value() != reference) std::abort();
    if (ours) {
        double expected = std::strtod(text.c_str(), nullptr);  // the fuzzer runs in the C locale
        if (std::memcmp(&expected, &*ours, sizeof expected) != 0) std::abort();
    }
    return 0;
}
