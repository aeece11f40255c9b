/*
 * Turns typed text into numbers, or into nothing when any character does not fit. The decimal path
 * strips the sign, settles the infinities, checks the numeral's shape and only then converts, so
 * from_chars never meets nan or trailing text. If the conversion reports out of range, a rough
 * power of ten picks infinity or zero. The unsigned path checks the digits first, then the range.
 */
#include "app/parse.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Only `a` is lowered, and only its ASCII letters, so `b` must be passed in lower case.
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
    // "." and "e5" stop here, while "5." and ".5" pass.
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

// The power of ten of a numeral's first significant digit; only its sign matters, to
// tell a value too large for a double from one too small. The exponent saturates.
long long decimal_magnitude(std::string_view s)
{
    size_t i = 0;
    long long magnitude = 0;
    bool significant = false;
    while (i < s.size() && is_digit(s[i])) {
        // Leading zeros add nothing: "0123" gives 2, one for each digit after the 1.
        if (significant) {
            ++magnitude;
        } else if (s[i] != '0') {
            significant = true;
        }
        ++i;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i]) && !significant) {
            // Counts down through the zeros after the point: "0.005" ends at -3, on the 5.
            --magnitude;
            significant = s[i] != '0';
            ++i;
        }
        while (i < s.size() && is_digit(s[i])) ++i;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool negative_exponent = i < s.size() && s[i] == '-';
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        long long exponent = 0;
        // The cap keeps the multiplication from overflowing, however many exponent digits are
        // typed.
        for (; i < s.size() && is_digit(s[i]); ++i) exponent = std::min(exponent * 10 + (s[i] - '0'), 1LL << 40);
        magnitude += negative_exponent ? -exponent : exponent;
    }
    return magnitude;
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
    // from_chars reads the same in every locale, correctly rounded; out-of-range values
    // round to infinity or zero, as the nearest double would.
    double value = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // "1e400" has magnitude 400 and becomes infinity; "1e-400" has -400 and becomes zero.
        value = decimal_magnitude(body) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc{} || end != body.data() + body.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max)
{
    // from_chars takes no "+", so it is removed first; a lone "+" leaves nothing and is refused.
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (!is_digit(c)) return std::nullopt;
    }
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits beyond 64 bits set `ec`; a value above `max` is refused, not clamped.
    if (ec != std::errc{} || end != text.data() + text.size() || value > max) return std::nullopt;
    return value;
}
