#include <cmath>

#include <gtest/gtest.h>

#include "app/qr_code.h"
#include "support/test_support.h"
#include "support/ui_harness.h"

using namespace std::chrono_literals;
using Texts = std::vector<std::string>;

namespace {

void open_tab(UiHarness& ui, Tab tab)
{
    ui.app.current_tab = tab;
    ui.frame();
}

const ui::DrawnItem& item(UiHarness& ui, std::string_view text)
{
    const ui::DrawnItem* found = ui.find(text);
    EXPECT_NE(found, nullptr) << text;
    static const ui::DrawnItem none{ui::ItemKind::Text, "<missing>"};
    return found ? *found : none;
}

// Lets the frame loop run without any input until `condition` holds.
template <typename Condition>
bool frames_until(UiHarness& ui, Condition condition)
{
    return eventually([&] {
        ui.frame();
        return condition();
    });
}

}  // namespace

TEST(Screens, StartUpTextsInOrder)
{
    UiHarness ui;
    std::string address = ui.app.wallet.snapshot().address;
    const std::pair<Tab, Texts> screens[] = {
        {Tab::Overview,
         {"Wallet Overview", "Balance", "0.00000000 ZELK", "Transactions", "0", "Mining", "Inactive", "Blocks Found",
          "0", "Address:", address, "📋", "🔄 Refresh Balance"}},
        {Tab::Send,
         {"Send ZELK", "Recipient:", "", "Amount:", "", "ZELK", "Fee:", "0.0001", "Min", "Normal", "💸 Send"}},
        {Tab::Receive, {"Receive ZELK", "Your Address:", address, "📋 Copy", "QR code", "Copy URI"}},
        {Tab::History, {"Transaction History", "No transactions yet"}},
        {Tab::Mining,
         {"⛏️ Mining", "⭕ Mining Stopped", "Hash Rate: 0.00 H/s", "Blocks Found: 0", "Address:", address, "Threads:",
          "4", "Difficulty:", "520093695", "Easy", "Normal", "▶️ Start Mining",
          "Hash rate, last 2 minutes: no figures yet", "No figures yet"}},
        {Tab::Settings, {"Settings", "API URL:", DEFAULT_API_URL, "Reset"}},
    };
    for (const auto& [tab, expected] : screens) {
        open_tab(ui, tab);
        EXPECT_EQ(ui.central_texts(), expected) << static_cast<int>(tab);
        EXPECT_EQ(ui.in_panel(ui::CENTRAL_PANEL)[0].style, ui::Style::Heading);
    }

    open_tab(ui, Tab::Overview);
    EXPECT_EQ(item(ui, "0.00000000 ZELK").style, ui::Style::Balance);
    EXPECT_EQ(item(ui, "0.00000000 ZELK").color, ui::BALANCE_BLUE);
    EXPECT_EQ(item(ui, "Balance").style, ui::Style::Heading);
    EXPECT_EQ(item(ui, "Inactive").style, ui::Style::Body);
    EXPECT_EQ(item(ui, "Inactive").color, item(ui, "Mining").color);
    EXPECT_EQ(item(ui, address).style, ui::Style::Mono);
    open_tab(ui, Tab::Receive);
    EXPECT_EQ(item(ui, address).style, ui::Style::Mono);
}

TEST(Screens, FramesAndColumnsAreLaidOutAsDescribed)
{
    UiHarness ui;
    open_tab(ui, Tab::Overview);
    std::vector<ui::DrawnItem> frames;
    for (const ui::DrawnItem& i : ui.in_panel(ui::CENTRAL_PANEL)) {
        if (i.kind == ui::ItemKind::Group) frames.push_back(i);
    }
    ASSERT_EQ(frames.size(), 5u);
    float central_right = 900 - ImGui::GetStyle().WindowPadding.x;
    EXPECT_NEAR(frames[0].max.x, central_right, 1.0f) << "the balance frame spans the width";
    const ui::DrawnItem& balance = item(ui, "0.00000000 ZELK");
    EXPECT_NEAR((balance.min.x + balance.max.x) / 2, (frames[0].min.x + frames[0].max.x) / 2, 1.0f) << "centred";
    EXPECT_NEAR(item(ui, "Balance").min.y - frames[0].min.y, ui::group_margin(), 0.5f) << "the frame's margin";
    // Three counters side by side, centred on one line though "Mining" is the shorter
    // frame, each no wider than its content.
    auto middle = [](const ui::DrawnItem& f) { return (f.min.y + f.max.y) / 2; };
    EXPECT_LT(frames[2].max.y - frames[2].min.y, frames[1].max.y - frames[1].min.y - 2.0f);
    EXPECT_NEAR(middle(frames[1]), middle(frames[2]), 0.5f);
    EXPECT_NEAR(middle(frames[3]), middle(frames[2]), 0.5f);
    EXPECT_EQ(frames[1].min.y, frames[3].min.y);
    EXPECT_LT(frames[1].max.x, frames[2].min.x);
    EXPECT_NEAR(frames[1].max.x - frames[1].min.x,
                ui::text_width("Transactions", ui::Style::Body) + 2 * ui::group_margin(), 1.0f);
    // The address and its copy button share a row, centred on each other.
    const ui::DrawnItem& address = item(ui, ui.app.wallet.snapshot().address);
    const ui::DrawnItem& copy = item(ui, "📋");
    EXPECT_GT(copy.min.x, address.max.x);
    EXPECT_NEAR((address.min.y + address.max.y) / 2, (copy.min.y + copy.max.y) / 2, 1.0f);
}

// The gaps between what each screen stacks: a space of 10 (or 5) points, plus the
// toolkit's item spacing on either side of it. An item named "[text]" is the group
// frame around that text.
TEST(Screens, SpacesBetweenTheirParts)
{
    struct Gap {
        Tab tab;
        const char* above;
        const char* below;
        float points;
    };
    const Gap gaps[] = {
        {Tab::Overview, "Wallet Overview", "[Balance]", 10},
        {Tab::Overview, "[Balance]", "[Transactions]", 10},
        {Tab::Overview, "[Transactions]", "[Address:]", 10},
        {Tab::Overview, "[Address:]", "🔄 Refresh Balance", 10},
        {Tab::Send, "Send ZELK", "[Recipient:]", 10},
        {Tab::Send, "send_recipient", "send_amount", 5},
        {Tab::Send, "send_fee", "💸 Send", 10},
        {Tab::Receive, "Receive ZELK", "[Your Address:]", 10},
        {Tab::Receive, "Your Address:", "📋 Copy", 5},
        {Tab::History, "Transaction History", "No transactions yet", 10},
        {Tab::Mining, "⛏️ Mining", "[⭕ Mining Stopped]", 10},
        {Tab::Mining, "[⭕ Mining Stopped]", "[Threads:]", 10},
        {Tab::Mining, "[Threads:]", "▶️ Start Mining", 10},
        {Tab::Settings, "Settings", "[API URL:]", 10},
    };
    UiHarness ui;
    for (const Gap& gap : gaps) {
        open_tab(ui, gap.tab);
        std::vector<ui::DrawnItem> central = ui.in_panel(ui::CENTRAL_PANEL);
        auto find = [&](std::string_view name) -> const ui::DrawnItem* {
            bool framed = name.starts_with('[');
            if (framed) name = name.substr(1, name.size() - 2);
            const ui::DrawnItem* found = nullptr;
            for (const ui::DrawnItem& i : central) {
                if (i.kind != ui::ItemKind::Group && (i.text == name || i.id == name)) {
                    found = &i;
                    break;
                }
            }
            if (!found || !framed) return found;
            // The innermost frame around it: frames are recorded as they close.
            for (const ui::DrawnItem& f : central) {
                if (f.kind == ui::ItemKind::Group && f.min.y <= found->min.y && f.max.y >= found->max.y &&
                    f.min.x <= found->min.x && f.max.x >= found->max.x) {
                    return &f;
                }
            }
            return nullptr;
        };
        const ui::DrawnItem* above = find(gap.above);
        const ui::DrawnItem* below = find(gap.below);
        ASSERT_NE(above, nullptr) << gap.above;
        ASSERT_NE(below, nullptr) << gap.below;
        float expected = gap.points + 2 * ImGui::GetStyle().ItemSpacing.y;
        EXPECT_NEAR(below->min.y - above->max.y, expected, 0.5f) << gap.above << " / " << gap.below;
    }
}

TEST(Screens, SnapshotsDriveOverviewMiningAndHistory)
{
    UiHarness ui;
    ui.app.mining_status.update([](MiningStatus& m) { m = {true, 1234.5, 42}; });
    ui.app.wallet.update([](WalletState& w) {
        w.balance = 123456789012.5;
        w.transactions = {{true, 2.0, "abc"}, {false, 0.5, "rent"}, {false, 1.0, ""}};
    });

    open_tab(ui, Tab::Overview);
    EXPECT_NE(ui.find("123456789012.50000000 ZELK"), nullptr);
    EXPECT_EQ(item(ui, "Active").color, ui::ACTIVE_GREEN);
    EXPECT_NE(ui.find("3"), nullptr);
    EXPECT_NE(ui.find("42"), nullptr);

    open_tab(ui, Tab::Mining);
    EXPECT_EQ(item(ui, "✅ Mining Active").color, ui::ACTIVE_GREEN);
    EXPECT_NE(ui.find("Hash Rate: 1234.50 H/s"), nullptr);
    EXPECT_NE(ui.find("Blocks Found: 42"), nullptr);
    EXPECT_NE(ui.find("⏹️ Stop Mining"), nullptr);
    EXPECT_EQ(ui.find("▶️ Start Mining"), nullptr);

    open_tab(ui, Tab::History);
    EXPECT_EQ(ui.central_texts(), (Texts{"Transaction History", "📥", "2.00000000 ZELK", "abc", "📤",
                                         "0.50000000 ZELK", "rent", "📤", "1.00000000 ZELK", ""}));
    EXPECT_EQ(item(ui, "2.00000000 ZELK").color, ui::ACTIVE_GREEN);
    EXPECT_EQ(item(ui, "0.50000000 ZELK").color, ui::OUTGOING_RED);
}

TEST(Screens, SendFormThroughTypingAndClicks)
{
    UiHarness ui;
    ui.app.wallet.update([](WalletState& w) { w.balance = 10.0; });
    open_tab(ui, Tab::Send);
    ui.type_into("send_recipient", "ZELK_friend");
    ui.type_into("send_amount", "9.5");
    ui.click("Normal");
    EXPECT_EQ(ui.app.send_fee, "0.001");
    ui.click("Min");
    EXPECT_EQ(ui.app.send_fee, "0.0001");
    ui.type_into("send_fee", "0.5");
    EXPECT_EQ(ui.app.send_recipient, "ZELK_friend");
    EXPECT_EQ(ui.app.send_amount, "9.5");

    ui.click("💸 Send");
    EXPECT_EQ(ui.app.status_message, "✅ Sent 9.50000000 ZELK");
    EXPECT_EQ(ui.app.send_recipient, "");
    EXPECT_EQ(ui.app.send_amount, "");
    EXPECT_EQ(ui.app.send_fee, "0.5");
    EXPECT_EQ(ui.app.wallet.snapshot().balance, 10.0) << "nothing is sent for real";
    EXPECT_TRUE(ui.app.wallet.snapshot().transactions.empty());
    ui.frame();
    EXPECT_EQ(ui.central_texts()[2], "") << "the field shows the emptied text";

    ui.click("💸 Send");
    EXPECT_EQ(ui.app.status_message, "❌ Invalid address");
}

TEST(Screens, StatusTextFlowsAcrossScreensAndCopiesGoToTheClipboard)
{
    UiHarness ui;
    std::string address = ui.app.wallet.snapshot().address;
    open_tab(ui, Tab::Send);
    ui.click("💸 Send");
    EXPECT_EQ(ui.app.status_message, "❌ Invalid address");

    ui.click("📥 Receive");
    ui.click("📋 Copy");
    EXPECT_EQ(ui.clipboard, address);
    EXPECT_EQ(ui.app.status_message, "Address copied!");
    // The button is drawn after the status bar, so the bar shows the text one frame later.
    std::vector<ui::DrawnItem> bar = ui.in_panel(ui::STATUS_PANEL);
    ASSERT_FALSE(bar.empty());
    EXPECT_EQ(bar.back().text, "❌ Invalid address");
    ui.frame();
    EXPECT_EQ(ui.in_panel(ui::STATUS_PANEL).back().text, "Address copied!");
    EXPECT_EQ(ui.in_panel(ui::STATUS_PANEL).back().color, ui::STATUS_GREEN);

    ui.clipboard.reset();
    ui.click("📊 Overview");
    ui.click("📋");
    EXPECT_EQ(ui.clipboard, address);
}

TEST(Screens, ReceiveShowsThePaymentUrisQrCodeMadeOnceForEachScaleAndCopiesTheUri)
{
    UiHarness ui(900, 700, 1.0f);
    std::string uri = "zelk:" + ui.app.wallet.snapshot().address;
    open_tab(ui, Tab::Receive);
    std::optional<QrModules> modules = encode_qr(uri);
    ASSERT_TRUE(modules);
    for (float scale : {1.0f, 1.5f, 2.0f}) {
        ui.content_scale = scale;
        for (int i = 0; i < 4; ++i) ui.frame();
        int side = (modules->size + 2 * QR_QUIET_ZONE) * qr_module_pixels(scale);
        const ui::DrawnItem& qr = item(ui, "QR code");
        EXPECT_EQ(qr.kind, ui::ItemKind::Image);
        EXPECT_EQ(qr.description, uri);
        EXPECT_EQ(qr.max.x - qr.min.x, side) << scale;
        EXPECT_EQ(qr.max.y - qr.min.y, side) << scale;
        EXPECT_EQ(qr.min.x, std::floor(qr.min.x)) << "on whole pixels at " << scale;
        EXPECT_EQ(qr.min.y, std::floor(qr.min.y)) << "on whole pixels at " << scale;
        EXPECT_EQ(ui.textures().last.rgba, qr_picture(*modules, qr_module_pixels(scale)).rgba) << scale;
    }
    EXPECT_EQ(ui.textures().made, 3) << "one texture for each scale, not one a frame";
    EXPECT_EQ(ui.textures().released, 2) << "each scale's texture gives way to the next";

    // Another screen and back, and the same picture is shown again.
    ui.click("📊 Overview");
    ui.click("📥 Receive");
    EXPECT_EQ(ui.textures().made, 3);

    ui.app.status_message = "❌ Invalid amount";
    ui.click("Copy URI");
    EXPECT_EQ(ui.clipboard, uri);
    EXPECT_EQ(ui.app.status_message, "URI copied!");
}

TEST(Screens, MiningDrawsTheLastPollsAsALineWithItsFiguresAndKeepsItWhenStopped)
{
    UiHarness ui;
    open_tab(ui, Tab::Mining);
    EXPECT_EQ(item(ui, "Hash rate, last 2 minutes: no figures yet").kind, ui::ItemKind::Image);
    item(ui, "No figures yet");

    MiningStatus running{true, 30673556.425, 2};
    for (double rate : {29912000.1, 31200400.554, 30673556.425}) running.hash_rates.add(rate);
    for (bool mining : {true, false}) {
        ui.app.mining_status.update([&](MiningStatus& m) {
            m = running;
            // A stop sets the rate to 0; the line keeps its points.
            if (!mining) m = MiningStatus{false, 0.0, 2, running.hash_rates};
        });
        ui.frame();
        const ui::DrawnItem& line = item(ui, "Hash rate, last 2 minutes: now 30673556.43 H/s, lowest 29912000.10 H/s, "
                                              "highest 31200400.55 H/s");
        EXPECT_EQ(line.kind, ui::ItemKind::Image) << mining;
        // The figures beside the line, right of it.
        for (const char* figure : {"Now: 30673556.43 H/s", "Lowest: 29912000.10 H/s", "Highest: 31200400.55 H/s"}) {
            EXPECT_GT(item(ui, figure).min.x, line.max.x) << figure;
        }
        item(ui, "Hash Rate: " + std::string(mining ? "30673556.43" : "0.00") + " H/s");
    }
}

TEST(Screens, MiningFormPresetsAndAddressCheck)
{
    TestServer node;
    UiHarness ui;
    ui.app.api_url = node.url() + "/api";
    open_tab(ui, Tab::Mining);
    ui.click("Normal");
    EXPECT_EQ(ui.app.mining_difficulty_bits, "486604799");
    ui.click("Easy");
    EXPECT_EQ(ui.app.mining_difficulty_bits, "520093695");

    std::string address = ui.app.wallet.snapshot().address;
    ui.type_into("mining_address", "zelk_lower");
    ui.type_into("mining_threads", "many");
    EXPECT_EQ(ui.app.wallet.snapshot().address, address);
    ui.click("▶️ Start Mining");
    EXPECT_EQ(ui.app.status_message, "❌ Invalid mining address");
    EXPECT_EQ(ui.app.mining_threads, "many");
    // The click has returned, and a worker it started would hold the cell from then on.
    EXPECT_EQ(ui.app.mining_status.holders(), 1) << "no worker was started";
    EXPECT_TRUE(node.requests().empty());
}

TEST(Screens, TheStartButtonsWorkerPausesTheProductsIntervalBeforeItsFirstPoll)
{
    // The app's own worker settings: only the node it asks is the test's.
    TestServer node;
    node.script("POST", "/api/mining/start", {200, ""});
    node.script("GET", "/api/mining/status", {200, R"({"is_mining":false})"});
    UiHarness ui;
    ui.app.api_url = node.url() + "/api";
    open_tab(ui, Tab::Mining);
    ui.click("▶️ Start Mining");

    ASSERT_TRUE(workers_ended(ui.app.mining_status)) << "the worker ends on its first poll";
    std::vector<RecordedRequest> got = node.requests();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].path, "/api/mining/status");
    EXPECT_GE(got[1].arrived - got[0].arrived, STATUS_POLL_INTERVAL);
}

TEST(Screens, RefreshStartAndStopAgainstANode)
{
    TestServer node;
    UiHarness ui;
    std::string address = ui.app.wallet.snapshot().address;
    node.script("GET", "/api/address/" + address + "/balance", {200, R"({"balance":12.5})"});
    node.script("POST", "/api/mining/start", {200, ""});
    node.script("GET", "/api/mining/status", {200, R"({"is_mining":true,"hash_rate":1234.56,"blocks_found":2})"});
    node.script("POST", "/api/mining/stop", {200, ""});
    ui.app.worker_settings.balance_base = node.url() + "/api";
    ui.app.worker_settings.poll_interval = 50ms;
    ui.app.api_url = node.url() + "/api";

    ui.frame();
    ui.click("🔄 Refresh Balance");
    EXPECT_EQ(ui.app.status_message, "🔄 Refreshing...");
    EXPECT_TRUE(frames_until(ui, [&] { return ui.find("12.50000000 ZELK") != nullptr; }));
    EXPECT_NE(ui.find("Balance: 12.50000000 ZELK"), nullptr);
    EXPECT_EQ(node.count("GET", "/api/address/" + address + "/balance"), 1u);

    ui.click("⛏️ Mining");
    ui.type_into("mining_threads", "+8");
    ui.type_into("mining_difficulty_bits", "0x1D00FFFF");
    ui.click("▶️ Start Mining");
    EXPECT_EQ(ui.app.status_message, "✅ Mining started");
    EXPECT_TRUE(frames_until(ui, [&] { return ui.find("⏹️ Stop Mining") != nullptr; }));
    EXPECT_NE(ui.find("✅ Mining Active"), nullptr);
    EXPECT_TRUE(frames_until(ui, [&] { return ui.find("⛏️ Mining: 1234.6 H/s") != nullptr; }));
    EXPECT_EQ(node.requests()[1].body,
              R"({"difficulty_bits":520093695,"miner_address":")" + address + R"(","thread_count":8})");

    node.script("GET", "/api/mining/status", {200, R"({"is_mining":false})"});
    ui.click("⏹️ Stop Mining");
    EXPECT_EQ(ui.app.status_message, "⏹️ Mining stopped");
    // The status poll may tell the screen before the stop request has reached the node.
    EXPECT_TRUE(frames_until(ui, [&] {
        return ui.find("▶️ Start Mining") != nullptr && node.count("POST", "/api/mining/stop") > 0;
    }));
    EXPECT_NE(ui.find("⭕ Mining Stopped"), nullptr);
    EXPECT_EQ(node.count("POST", "/api/mining/stop"), 1u);
}

TEST(Screens, SettingsResetAndWhichRequestsFollowTheUrl)
{
    TestServer built_in, edited;
    UiHarness ui;
    std::string address = ui.app.wallet.snapshot().address;
    ui.app.worker_settings.balance_base = built_in.url() + "/api";
    ui.app.worker_settings.poll_interval = 50ms;
    edited.script("GET", "/api/mining/status", {200, R"({"is_mining":false})"});

    open_tab(ui, Tab::Settings);
    ui.type_into("api_url", "http://elsewhere/");
    EXPECT_EQ(ui.app.api_url, "http://elsewhere/");
    ui.click("Reset");
    EXPECT_EQ(ui.app.api_url, DEFAULT_API_URL);

    ui.type_into("api_url", edited.url() + "/api");
    ui.click("📊 Overview");
    ui.click("🔄 Refresh Balance");
    ui.click("⛏️ Mining");
    ui.click("▶️ Start Mining");
    ui.app.mining_status.update([](MiningStatus& m) { m.is_mining = true; });
    ui.frame();
    ui.click("⏹️ Stop Mining");
    EXPECT_TRUE(eventually([&] {
        return edited.count("POST", "/api/mining/start") == 1 && edited.count("POST", "/api/mining/stop") == 1 &&
               built_in.count("GET", "/api/address/" + address + "/balance") == 1;
    }));
    EXPECT_EQ(edited.count("GET", "/api/address/" + address + "/balance"), 0u);
    EXPECT_EQ(built_in.count("POST", "/api/mining/start"), 0u);
}

TEST(Screens, ALongHistoryScrollsToItsLastRecord)
{
    UiHarness ui;
    ui.app.wallet.update([](WalletState& w) {
        for (int i = 0; i < 500; ++i) w.transactions.push_back({i % 2 == 0, 1.0, "record " + std::to_string(i)});
    });
    open_tab(ui, Tab::History);
    EXPECT_NE(ui.find("record 0"), nullptr);
    EXPECT_EQ(ui.find("record 499"), nullptr) << "far below the view";

    for (int i = 0; i < 400 && !ui.find("record 499"); ++i) ui.scroll({450, 350}, -10.0f);
    ui.frame();
    const ui::DrawnItem* last = ui.find("record 499");
    ASSERT_NE(last, nullptr);
    const ui::DrawnItem* before = ui.find("record 498");
    ASSERT_NE(before, nullptr);
    EXPECT_GT(last->min.y, before->max.y) << "in stored order, one below the other";
    EXPECT_LT(last->max.y, 700.0f) << "on screen";
}

// Input that arrives while a frame is being drawn waits for the next ones: two clicks
// and a short key chord landing between the same two frames all still act.
TEST(Screens, InputBetweenTwoFramesIsNeverLost)
{
    TestServer node;
    UiHarness ui;
    std::string balance = "/api/address/" + ui.app.wallet.snapshot().address + "/balance";
    node.script("GET", balance, {200, R"({"balance":1})"});
    ui.app.worker_settings.balance_base = node.url() + "/api";

    ui.frame();
    ui.queue_click("🔄 Refresh Balance");
    ui.queue_click("🔄 Refresh Balance");
    ui.frames_until_input_taken();
    EXPECT_TRUE(eventually([&] { return node.count("GET", balance) == 2; })) << node.count("GET", balance);

    open_tab(ui, Tab::Send);
    ui.type_into("send_recipient", "ZELK_typed");
    ImGuiIO& io = ImGui::GetIO();
    io.AddKeyEvent(ImGuiMod_Ctrl, true);
    io.AddKeyEvent(ImGuiKey_A, true);
    io.AddKeyEvent(ImGuiKey_A, false);
    io.AddKeyEvent(ImGuiMod_Ctrl, false);
    io.AddInputCharactersUTF8("ZELK_new");
    ui.frames_until_input_taken();
    EXPECT_EQ(ui.app.send_recipient, "ZELK_new") << "the chord selected all, and the typing replaced it";
}
