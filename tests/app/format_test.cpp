#include <gtest/gtest.h>

#include "app/format.h"

TEST(Format, FixedPointTexts)
{
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    const Case cases[] = {
        {0.0, 8, "0.00000000"},
        {12.5, 8, "12.50000000"},
        {1234.56, 8, "1234.56000000"},
        {1234.56, 1, "1234.6"},
        {1234.56, 2, "1234.56"},
        {-3.25, 8, "-3.25000000"},
        {0.123456785, 8, "0.12345678"},  // the double lies just below the tie
        {0.999999999, 8, "1.00000000"},
        {1e20, 8, "100000000000000000000.00000000"},
        {18446744073709551616.0, 1, "18446744073709551616.0"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_fixed(c.value, c.decimals), c.text) << c.value;
}

TEST(Format, HugeValuesKeepEveryDigitAndNoExponent)
{
    std::string text = format_fixed(1e300, 8);
    EXPECT_EQ(text.find_first_of("eE"), std::string::npos);
    EXPECT_EQ(text.size(), 301u + 1 + 8);
    EXPECT_EQ(text.substr(0, 1), "1");
    EXPECT_EQ(text.substr(text.size() - 9), ".00000000");
}

TEST(Format, AmountCarriesTheTicker)
{
    EXPECT_EQ(format_amount(12.5), "12.50000000 ZELK");
    EXPECT_EQ(format_amount(-0.5), "-0.50000000 ZELK");
}
