/*
 * Checks parse_decimal against a table of texts, each with the double it must give, or with no
 * value where the text must be refused. Refusal and range are kept apart: a well-formed number too
 * large for a double gives infinity and one too small gives zero, while spaces, commas, hex and
 * NaN give nothing.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "app/parse.h"

namespace {
constexpr double INF = std::numeric_limits<double>::infinity();
}

TEST(ParseDecimal, AcceptsExactlyTheNumberSyntax)
{
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"5", 5.0},          {"+5", 5.0},         {"-5", -5.0},         {"5.", 5.0},
        {".5", 0.5},         {"5.25", 5.25},      {"2e-3", 0.002},      {"2E+3", 2000.0},
        {"-.5e1", -5.0},     {"0", 0.0},          {"inf", INF},         {"-Infinity", -INF},
        {"+INF", INF},       {"iNfInItY", INF},   {"1e400", INF},       {"-1e400", -INF},
        {"1e-400", 0.0},     {"", {}},            {" 5", {}},           {"5 ", {}},
        {"1,5", {}},         {"1 000", {}},       {"1_000", {}},        {"0x10", {}},
        {"nan", {}},         {"NaN", {}},         {"-nan", {}},         {".", {}},
        {"e5", {}},          {"5e", {}},          {"5e+", {}},          {"+", {}},
        {"--5", {}},         {"infinit", {}},     {"abc", {}},          {"5.5.5", {}},
        // Out of range on either side, however the digits and the exponent share it.
        {"10e308", INF},     {"0.001e311", 1e308}, {"0.0001e-320", 0.0}, {"000.00e999", 0.0},
        {"1e99999999999999999999", INF},          {"-1e-99999999999999999999", -0.0},
        {"4e-320", 4e-320},  {"123456789012345678901234567890", 1.2345678901234568e+29},
    };
    for (const Case& c : cases) {
        std::optional<double> got = parse_decimal(c.text);
        // Presence is compared first and a mismatch ends the test, so the next line reads *c.value
        // only when there is one.
        ASSERT_EQ(got.has_value(), c.value.has_value()) << '"' << c.text << '"';
        // Exact equality holds for the infinities too; -0.0 equals 0.0, so a zero's sign makes no
        // difference here.
        if (got) EXPECT_EQ(*got, *c.value) << c.text;
    }
}
