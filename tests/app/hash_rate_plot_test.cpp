#include <gtest/gtest.h>

#include "app/hash_rate_plot.h"

TEST(HashRatePlot, TheRingKeepsTheNewestSixtyOldestFirst)
{
    HashRateHistory line;
    for (int i = 0; i < 5; ++i) line.add(i);
    ASSERT_EQ(line.size(), 5u);
    EXPECT_EQ(line[0], 0.0);
    EXPECT_EQ(line[4], 4.0);
    for (int i = 5; i < 130; ++i) line.add(i);
    ASSERT_EQ(line.size(), HASH_RATE_POINTS);
    for (std::size_t i = 0; i < HASH_RATE_POINTS; ++i) EXPECT_EQ(line[i], 70.0 + static_cast<double>(i)) << i;
}

TEST(HashRatePlot, FiguresAndTheNameSayTheNewestLowestAndHighestInTheScreensFormat)
{
    HashRateHistory line;
    EXPECT_FALSE(hash_rate_figures(line));
    EXPECT_EQ(hash_rate_plot_name(hash_rate_figures(line)), "Hash rate, last 2 minutes: no figures yet");

    for (double rate : {29912000.1, 31200400.554, 30000000.0, 30673556.425}) line.add(rate);
    std::optional<HashRateFigures> figures = hash_rate_figures(line);
    ASSERT_TRUE(figures);
    EXPECT_EQ(figures->now, 30673556.425);
    EXPECT_EQ(figures->lowest, 29912000.1);
    EXPECT_EQ(figures->highest, 31200400.554);
    EXPECT_EQ(hash_rate_text(1234.5), "1234.50 H/s");
    EXPECT_EQ(hash_rate_plot_name(hash_rate_figures(line)), "Hash rate, last 2 minutes: now 30673556.43 H/s, lowest 29912000.10 H/s, "
                                         "highest 31200400.55 H/s");
}
