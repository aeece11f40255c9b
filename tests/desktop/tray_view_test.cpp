// The tray's tooltip and menu, as the status bar and the Mining screen's button have them.
#include "desktop/tray_view.h"

#include <gtest/gtest.h>

namespace {

using desktop::Request;

TEST(TrayView, TheTooltipHasTheStatusBarsFiguresAndTheMenuNamesWhatEachEntryDoes)
{
    // The rate of 99.0 is passed while not mining and the status is empty, so neither gets a line
    // and only the balance is left.
    desktop::TrayView idle = desktop::tray_view(12.5, false, 99.0, "", true);
    EXPECT_EQ(idle.lines, (std::vector<std::string>{"Balance: 12.50000000 ZELK"}));
    // Here all three lines appear, in order, with the rate rounded to one decimal: 1234.56 becomes
    // 1234.6.
    desktop::TrayView mining = desktop::tray_view(0.0, true, 1234.56, "✅ Mining started", false);
    EXPECT_EQ(desktop::tooltip_text(mining), "Balance: 0.00000000 ZELK\n⛏️ Mining: 1234.6 H/s\n✅ Mining started");

    struct Row {
        desktop::TrayView view;
        std::string window_label, mining_label;
        Request window_request;
    };
    // Between them the two views cover both labels of each changing entry: window shown and idle,
    // then window hidden and mining.
    for (const Row& row : {Row{idle, "Hide ZELK Wallet", "Start Mining", Request::HideWindow},
                           Row{mining, "Show ZELK Wallet", "Stop Mining", Request::ShowWindow}}) {
        std::vector<desktop::MenuEntry> menu = desktop::tray_menu(row.view);
        // Ends the test on a wrong size, since the lines below index entries 0 to 3. The separator
        // takes a position of its own, which puts Quit at 3.
        ASSERT_EQ(menu.size(), 4U);
        EXPECT_EQ(menu[0].label, row.window_label);
        EXPECT_EQ(menu[0].request, row.window_request);
        EXPECT_EQ(menu[1].label, row.mining_label);
        EXPECT_EQ(menu[1].request, Request::ToggleMining);
        EXPECT_TRUE(menu[2].separator);
        EXPECT_EQ(menu[3].label, "Quit");
        EXPECT_EQ(menu[3].request, Request::Quit);
    }
}

}  // namespace
