// What a user can type or paste: huge pastes, odd URLs, right-to-left and combining
// text. The window keeps drawing, texts are kept exactly as entered, nothing crashes.
#include <gtest/gtest.h>

#include "support/test_server.h"
#include "support/ui_harness.h"

using namespace std::chrono_literals;

namespace {

// 1 MiB of mixed text: ASCII, accents, an emoji, right-to-left and combining marks.
std::string megabyte_of_text()
{
    const std::string piece = "ZELK_ab\xC3\xA9\xF0\x9F\xAA\x99 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D e\xCC\x81 ";
    std::string text;
    while (text.size() + piece.size() <= (1u << 20)) text += piece;
    return text;
}

}  // namespace

TEST(HostileInput, AMegabytePasteIntoEveryFieldIsKeptWhole)
{
    const std::string huge = megabyte_of_text();
    const std::pair<Tab, std::vector<std::pair<const char*, std::string WalletApp::*>>> screens[] = {
        {Tab::Send,
         {{"send_recipient", &WalletApp::send_recipient},
          {"send_amount", &WalletApp::send_amount},
          {"send_fee", &WalletApp::send_fee}}},
        {Tab::Mining,
         {{"mining_address", &WalletApp::mining_address},
          {"mining_threads", &WalletApp::mining_threads},
          {"mining_difficulty_bits", &WalletApp::mining_difficulty_bits}}},
        {Tab::Settings, {{"api_url", &WalletApp::api_url}}},
    };
    UiHarness ui;
    for (const auto& [tab, fields] : screens) {
        ui.app.current_tab = tab;
        ui.frame();
        for (const auto& [name, member] : fields) {
            ui.paste_into(name, huge);
            ui.frame();
            EXPECT_EQ(ui.app.*member, huge) << name << " holds the paste unchanged";
            EXPECT_NE(ui.find_field(name), nullptr) << "the screen is still drawn";
        }
    }
    // The form still works on what was pasted.
    ui.app.current_tab = Tab::Send;
    ui.frame();
    ui.click("💸 Send");
    EXPECT_EQ(ui.app.status_message, "❌ Invalid amount") << "the recipient starts with ZELK_, the amount is no number";
}

TEST(HostileInput, OddApiUrlsAreUsedAsTypedAndNothingBreaks)
{
    TestServer node;
    node.script("POST", "/api/mining/start", {404, ""});
    UiHarness ui;
    ui.app.worker_settings.poll_interval = 50ms;
    const std::string urls[] = {
        std::string("http://127.0.0.1/") + std::string(100000, 'a'),
        "http://127.0.0.1:1/a path with spaces",
        "http://127.0.0.1:1/\x01\x7f\tcontrol",
        "http://user:secret@127.0.0.1:1/api",
        "http://[::1]:1/api",
        "",
        node.url() + "/api",
    };
    for (const std::string& url : urls) {
        ui.app.current_tab = Tab::Settings;
        ui.frame();
        ui.paste_into("api_url", url);
        // A single-line field takes no control characters (below U+0020); all else stays.
        std::string expected;
        for (char c : url) {
            if (static_cast<unsigned char>(c) >= 0x20) expected += c;
        }
        EXPECT_EQ(ui.app.api_url, expected);
        ui.click("⚙️ Settings");
        ui.click("⛏️ Mining");
        ui.click("▶️ Start Mining");
        EXPECT_EQ(ui.app.status_message, "✅ Mining started");
        ui.frame();
    }
    EXPECT_TRUE(eventually([&] { return node.count("POST", "/api/mining/start") == 1; }));
}

TEST(HostileInput, RightToLeftAndCombiningRecipientsAreCheckedByTheirBytes)
{
    UiHarness ui;
    ui.app.wallet.update([](WalletState& w) { w.balance = 5; });
    ui.app.current_tab = Tab::Send;
    ui.frame();
    const std::pair<std::string, const char*> cases[] = {
        {"\xE2\x80\x8FZELK_abc", "❌ Invalid address"},                 // a right-to-left mark first
        {"ZELK_\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "✅ Sent 1.00000000 ZELK"},  // Hebrew after the prefix
        {"Z\xCC\x81" "ELK_abc", "❌ Invalid address"},                  // a combining accent inside
        {"ZELK_e\xCC\x81\xE2\x80\xAE", "✅ Sent 1.00000000 ZELK"},
    };
    for (const auto& [recipient, status] : cases) {
        ui.paste_into("send_recipient", recipient);
        EXPECT_EQ(ui.app.send_recipient, recipient);
        ui.type_into("send_amount", "1");
        ui.click("💸 Send");
        EXPECT_EQ(ui.app.status_message, status) << recipient;
    }
}
