#include "parse.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include <locale.h>
#include <stdlib.h>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

// digits [ "." digits ] [ exponent ], at least one digit before the exponent.
bool is_decimal_numeral(std::string_view s)
{
    size_t i = 0, digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t exponent_digits = 0;
        while (i < s.size() && is_digit(s[i])) ++i, ++exponent_digits;
        if (exponent_digits == 0) return false;
    }
    return i == s.size();
}

}  // namespace

std::optional<double> parse_decimal(std::string_view text)
{
    bool negative = false;
    std::string_view body = text;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
        double inf = std::numeric_limits<double>::infinity();
        return negative ? -inf : inf;
    }
    if (!is_decimal_numeral(body)) return std::nullopt;
    // The C locale's reading, whatever locale the process runs in; out-of-range
    // values round to infinity or zero, as the nearest double would.
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    std::string numeral(body);
    double value = strtod_l(numeral.c_str(), nullptr, c_locale);
    return negative ? -value : value;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max)
{
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (!is_digit(c)) return std::nullopt;
    }
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value > max) return std::nullopt;
    return value;
}

std::uint64_t parse_thread_count(std::string_view text)
{
    return parse_unsigned(text).value_or(DEFAULT_THREAD_COUNT);
}

std::uint32_t parse_difficulty_bits(std::string_view text)
{
    return static_cast<std::uint32_t>(parse_unsigned(text, UINT32_MAX).value_or(DEFAULT_DIFFICULTY_BITS));
}
