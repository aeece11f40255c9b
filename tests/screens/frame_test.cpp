/*
 * Runs whole frames of the wallet's interface and checks what they drew in the top bar, the status
 * bar and the central panel, and when the next frame is due. A test sets the state in ui.app or
 * clicks, lets a frame run, and then reads the drawn items of a panel; a change of state is seen
 * only in a frame drawn after it. texts() flattens those items into a list of strings, so that one
 * comparison covers wording and order.
 */
#include <gtest/gtest.h>

#include "support/ui_harness.h"

using ui::ItemKind;

namespace {

// A separator becomes "|", which keeps its place between the texts in the comparison.
std::vector<std::string> texts(const std::vector<ui::DrawnItem>& items)
{
    std::vector<std::string> out;
    for (const ui::DrawnItem& item : items) out.push_back(item.kind == ItemKind::Separator ? "|" : item.text);
    return out;
}

void set_mining(UiHarness& ui, bool is_mining, double hash_rate)
{
    ui.app.mining_status.update([&](MiningStatus& m) {
        m.is_mining = is_mining;
        m.hash_rate = hash_rate;
    });
}

}  // namespace

TEST(TopBar, HeadingSeparatorAndSixTabsWithTheSelectedOneMarked)
{
    UiHarness ui;
    ui.frame();
    std::vector<ui::DrawnItem> bar = ui.in_panel(ui::MENU_PANEL);
    EXPECT_EQ(texts(bar), (std::vector<std::string>{"🪙 ZELK Wallet v2.0", "|", "📊 Overview", "📤 Send", "📥 Receive",
                                                    "📜 History", "⛏️ Mining", "⚙️ Settings"}));
    // The loop below reads by index, so a bar of another length stops the test here.
    ASSERT_EQ(bar.size(), 8u);
    EXPECT_EQ(bar[0].style, ui::Style::Heading);
    // Items 0 and 1 are the heading and the separator. The first tab is at 2, and it is the one
    // selected at the start.
    for (size_t i = 2; i < bar.size(); ++i) {
        EXPECT_EQ(bar[i].kind, ItemKind::Selectable);
        EXPECT_EQ(bar[i].selected, i == 2) << bar[i].text;
        EXPECT_GE(bar[i].min.x, bar[i - 1].max.x) << "one row, left to right";
    }
}

TEST(StatusBar, AtStartShowsOnlyTheBalance)
{
    UiHarness ui;
    ui.frame();
    EXPECT_EQ(texts(ui.in_panel(ui::STATUS_PANEL)), (std::vector<std::string>{"Balance: 0.00000000 ZELK"}));
}

TEST(StatusBar, ShowsMiningAndStatusTextAfterSeparatorsInTheirColours)
{
    struct Case {
        bool is_mining;
        double hash_rate;
        double balance;
        const char* status;
        std::vector<std::string> expected;
    };
    // The second case has a hash rate but no mining, and the rate must not show. In the first,
    // 1234.56 is rounded to 1234.6.
    const Case cases[] = {
        {true, 1234.56, 0.0, "", {"Balance: 0.00000000 ZELK", "|", "⛏️ Mining: 1234.6 H/s"}},
        {false, 99.0, 12.5, "", {"Balance: 12.50000000 ZELK"}},
        {false, 0.0, 0.0, "✅ Mining started", {"Balance: 0.00000000 ZELK", "|", "✅ Mining started"}},
        {true, 0.0, 0.0, "Address copied!",
         {"Balance: 0.00000000 ZELK", "|", "⛏️ Mining: 0.0 H/s", "|", "Address copied!"}},
    };
    for (const Case& c : cases) {
        // A new harness for each case, so that no status or balance is left from the one before.
        UiHarness ui;
        set_mining(ui, c.is_mining, c.hash_rate);
        ui.app.wallet.update([&](WalletState& w) { w.balance = c.balance; });
        ui.app.status_message = c.status;
        ui.frame();
        std::vector<ui::DrawnItem> bar = ui.in_panel(ui::STATUS_PANEL);
        EXPECT_EQ(texts(bar), c.expected);
        for (const ui::DrawnItem& item : bar) {
            if (item.text.starts_with("⛏️")) EXPECT_EQ(item.color, ui::ACTIVE_GREEN);
            // With an empty status there is no item to look for, so the colour is checked only
            // when a text was set.
            if (*c.status && item.text == c.status) EXPECT_EQ(item.color, ui::STATUS_GREEN);
        }
    }
}

TEST(Tabs, ClickShowsTheNewScreenInTheSameFrame)
{
    const std::pair<const char*, const char*> tabs[] = {
        {"📤 Send", "Send ZELK"},         {"📥 Receive", "Receive ZELK"}, {"📜 History", "Transaction History"},
        {"⛏️ Mining", "⛏️ Mining"},       {"⚙️ Settings", "Settings"},    {"📊 Overview", "Wallet Overview"},
    };
    UiHarness ui;
    ui.frame();
    // Overview is open at the start and so comes last: each click then really changes the screen.
    for (const auto& [tab, screen_heading] : tabs) {
        ui.click(tab);
        // click() ends with the release frame, the one in which the toolkit reports the click.
        std::vector<ui::DrawnItem> central = ui.in_panel(ui::CENTRAL_PANEL);
        ASSERT_FALSE(central.empty());
        EXPECT_EQ(central[0].text, screen_heading);
        EXPECT_EQ(central[0].style, ui::Style::Heading);
        EXPECT_EQ(ui.app.status_message, "");
        // The mark on the tab is checked one frame after the click's own, while the central panel
        // has to be right in that frame already.
        ui.frame();
        EXPECT_TRUE(ui.find(tab)->selected) << tab;
    }
}

TEST(Tabs, ClickingTheSelectedTabChangesNothing)
{
    UiHarness ui;
    ui.frame();
    ui.frame();
    // Every text on the screen is kept, not only the bar's, so any change after the click is
    // noticed.
    std::vector<std::string> before = texts(ui.drawn.items);
    ui.click("📊 Overview");
    ui.frame();
    EXPECT_EQ(ui.app.current_tab, Tab::Overview);
    EXPECT_EQ(ui.app.status_message, "");
    EXPECT_EQ(texts(ui.drawn.items), before);
    EXPECT_TRUE(ui.find("📊 Overview")->selected);
}

// Without input the loop sleeps until the frame function asks again: every frame, on
// every screen, asks for the next one a second later. (Workers wake the loop on their
// own, so no test with a node would notice a longer interval.)
TEST(FrameCycle, EveryFrameAsksForTheNextOneASecondLater)
{
    UiHarness ui;
    // Goes through the application's own table of tabs, so a screen added there is checked too.
    for (const TabEntry& entry : TABS) {
        ui.app.current_tab = entry.tab;
        ui.frame();
        EXPECT_EQ(ui.next_frame_due, std::chrono::seconds(1)) << entry.label;
    }
}
