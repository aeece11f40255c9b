// The wallet without a mouse: Tab reaches every control of every screen in reading
// order, Space and Enter press a button exactly as a click does, Ctrl+Tab steps between
// the screens (Ctrl+PageDown too, from a field as well), and while a field is typed in,
// other keys only edit it.
#include <algorithm>

#include <gtest/gtest.h>

#include "support/test_server.h"
#include "support/ui_harness.h"

using namespace std::chrono_literals;

namespace {

bool is_control(const ui::DrawnItem& item)
{
    return item.kind == ui::ItemKind::Button || item.kind == ui::ItemKind::Field;
}

// How a test names a control: a field by its name, a button by its text.
std::string name_of(const ui::DrawnItem& item) { return item.kind == ui::ItemKind::Field ? item.id : item.text; }
std::string name_of(const ui::DrawnItem* item) { return item ? name_of(*item) : "(nothing)"; }

std::vector<ui::DrawnItem> controls(const UiHarness& ui)
{
    std::vector<ui::DrawnItem> out;
    for (const ui::DrawnItem& item : ui.in_panel(ui::CENTRAL_PANEL)) {
        if (is_control(item)) out.push_back(item);
    }
    return out;
}

// Every screen as the tests below see it; Mining twice, for its start and stop buttons.
struct ScreenState {
    Tab tab;
    bool mining;
};
const ScreenState SCREENS[] = {
    {Tab::Overview, false}, {Tab::Send, false},   {Tab::Receive, false},  {Tab::History, false},
    {Tab::Mining, false},   {Tab::Mining, true}, {Tab::Settings, false},
};

// Fields filled so that every button changes something: the fee and difficulty differ
// from both presets, the payment passes its check, mining can start.
void open(UiHarness& ui, const ScreenState& screen, const std::string& node_url)
{
    ui.app.worker_settings.balance_base = node_url + "/api";
    ui.app.api_url = node_url + "/api";
    ui.app.wallet.update([](WalletState& w) { w.balance = 100; });
    ui.app.mining_status.update([&](MiningStatus& m) { m.is_mining = screen.mining; });
    ui.app.send_recipient = "ZELK_recipient";
    ui.app.send_amount = "1.5";
    ui.app.send_fee = "0.01";
    ui.app.mining_threads = "3";
    ui.app.mining_difficulty_bits = "7";
    ui.app.current_tab = screen.tab;
    ui.frame();
}

// What a button's press changed: everything the wallet shows or keeps, what it put on
// the clipboard and what it asked the node. The address and the node's port, new in
// every run, are named.
struct Effect {
    std::vector<std::string> state;
    std::vector<std::string> requests;
    bool operator==(const Effect&) const = default;
};

void PrintTo(const Effect& e, std::ostream* out)
{
    for (const auto* list : {&e.state, &e.requests}) {
        *out << "[";
        for (const std::string& s : *list) *out << " \"" << s << "\"";
        *out << " ] ";
    }
}

std::string named(std::string text, const std::string& address, const std::string& node_url)
{
    for (const auto& [value, name] : {std::pair{address, "ADDRESS"}, std::pair{node_url, "NODE"}}) {
        for (std::size_t at; (at = text.find(value)) != std::string::npos;) text.replace(at, value.size(), name);
    }
    return text;
}

Effect effect_of(const UiHarness& ui, const TestServer& node)
{
    const WalletApp& app = ui.app;
    std::string address = ui.app.wallet.snapshot().address;
    Effect e;
    for (const std::string& field : {app.status_message, app.send_recipient, app.send_amount, app.send_fee,
                                     app.mining_address, app.mining_threads, app.mining_difficulty_bits, app.api_url,
                                     std::string(TABS[static_cast<int>(app.current_tab)].label),
                                     ui.clipboard.value_or("(clipboard untouched)")}) {
        e.state.push_back(named(field, address, node.url()));
    }
    for (const RecordedRequest& r : node.requests()) {
        if (r.path != "/api/mining/status") e.requests.push_back(named(r.method + " " + r.path + " " + r.body, address, node.url()));
    }
    return e;
}

void script_node(TestServer& node)
{
    node.script("POST", "/api/mining/start", {200, ""});
    node.script("POST", "/api/mining/stop", {200, ""});
    node.script("GET", "/api/mining/status", {200, R"({"is_mining":false})"});
}

// Presses Tab until `name` holds the focus, at most once per control of the screen and
// once more.
void tab_to(UiHarness& ui, const std::string& name)
{
    for (std::size_t i = 0; i <= controls(ui).size() && name_of(ui.focused()) != name; ++i) ui.press(ImGuiKey_Tab);
    EXPECT_EQ(name_of(ui.focused()), name) << "Tab reaches it";
}

enum class Press { Click, Space, Enter };

// Opens the screen in a wallet of its own, presses `button` the given way, and returns
// what that changed once the node has heard of it.
Effect press_button(const ScreenState& screen, const std::string& button, Press how, bool talks_to_node)
{
    TestServer node;
    script_node(node);
    UiHarness ui;
    std::string address = ui.app.wallet.snapshot().address;
    node.script("GET", "/api/address/" + address + "/balance", {200, R"({"balance":100})"});
    open(ui, screen, node.url());
    if (how == Press::Click) {
        ui.click(button);
    } else {
        // By Tab alone, from the screen as it opens.
        tab_to(ui, button);
        ui.press(how == Press::Space ? ImGuiKey_Space : ImGuiKey_Enter);
    }
    if (talks_to_node) EXPECT_TRUE(eventually([&] { return !effect_of(ui, node).requests.empty(); })) << button;
    ui.frame();
    return effect_of(ui, node);
}

}  // namespace

// As in GTK, the tab list is one stop of the round, holding the selected tab alone: after
// the screen's last control and before its first.
TEST(Keyboard, TabGoesRoundEveryControlInReadingOrderAndTheSelectedTabAndShiftTabGoesBack)
{
    TestServer node;
    script_node(node);
    for (const ScreenState& screen : SCREENS) {
        UiHarness ui;
        open(ui, screen, node.url());
        std::vector<std::string> expected;
        const ui::DrawnItem* previous = nullptr;
        for (const ui::DrawnItem& c : controls(ui)) {
            expected.push_back(name_of(c));
            // Reading order: each control to the right of the one before on its line, or
            // on a line below it.
            if (previous) {
                bool same_line = c.min.y < previous->max.y && previous->min.y < c.max.y;
                EXPECT_TRUE(same_line ? c.min.x >= previous->max.x : c.min.y >= previous->max.y)
                    << name_of(*previous) << " before " << name_of(c);
            }
            previous = &c;
        }
        EXPECT_EQ(ui.focused(), nullptr) << "no marker before the keyboard is used";

        // From the screen as it opens: every control, the tab, and the first control again
        // (a screen without controls keeps the keyboard on its tab).
        std::string tab = TABS[static_cast<int>(screen.tab)].label;
        std::vector<std::string> round = expected;
        round.push_back(tab);
        round.push_back(expected.empty() ? tab : expected.front());
        std::vector<std::string> forward, backward;
        for (std::size_t i = 0; i < round.size(); ++i) {
            ui.press(ImGuiKey_Tab);
            forward.push_back(name_of(ui.focused()));
        }
        EXPECT_EQ(forward, round) << tab;
        for (std::size_t i = 0; i <= expected.size(); ++i) {
            ui.press(ImGuiKey_Tab, ImGuiMod_Shift);
            backward.insert(backward.begin(), name_of(ui.focused()));
        }
        round.pop_back();
        EXPECT_EQ(backward, round) << tab << ": Shift+Tab, the same way back";
        EXPECT_EQ(ui.app.current_tab, screen.tab) << tab;
    }
}

// Each button found on each screen, pressed three ways in wallets of their own: Space and
// Enter on the focus that Tab gave it do exactly what a click does.
TEST(Keyboard, SpaceAndEnterOnAFocusedButtonDoWhatItsClickDoes)
{
    const std::string_view talks_to_node[] = {"🔄 Refresh Balance", "▶️ Start Mining", "⏹️ Stop Mining"};
    std::vector<std::string> pressed;
    for (const ScreenState& screen : SCREENS) {
        std::vector<std::string> names;
        {
            TestServer node;
            UiHarness ui;
            open(ui, screen, node.url());
            for (const ui::DrawnItem& c : controls(ui)) {
                if (c.kind == ui::ItemKind::Button) names.push_back(c.text);
            }
        }
        for (const std::string& button : names) {
            pressed.push_back(button);
            bool talks = std::find(std::begin(talks_to_node), std::end(talks_to_node), button) != std::end(talks_to_node);
            Effect untouched;
            {
                TestServer node;
                UiHarness ui;
                open(ui, screen, node.url());
                untouched = effect_of(ui, node);
            }
            Effect clicked = press_button(screen, button, Press::Click, talks);
            EXPECT_NE(clicked, untouched) << button << ": the click changes something";
            EXPECT_EQ(clicked.requests.empty(), !talks) << button;
            EXPECT_EQ(press_button(screen, button, Press::Space, talks), clicked) << button << " with Space";
            EXPECT_EQ(press_button(screen, button, Press::Enter, talks), clicked) << button << " with Enter";
        }
    }
    EXPECT_EQ(pressed, (std::vector<std::string>{"📋", "🔄 Refresh Balance", "Min", "Normal", "💸 Send", "📋 Copy",
                                                 "Copy URI", "Easy", "Normal", "▶️ Start Mining", "Easy", "Normal",
                                                 "⏹️ Stop Mining", "Reset"}));
}

TEST(Keyboard, WhileTypingKeysOnlyEditAndEnterSubmitsNothing)
{
    struct Key {
        ImGuiKey key;
        ImGuiKeyChord mods;
        const char* recipient_after;  // what the field holds after the key, typed at its end
        bool still_typing;
    };
    const Key keys[] = {
        {ImGuiKey_Space, 0, "ZELK_recipient ", true},
        {ImGuiKey_UpArrow, 0, "ZELK_recipient", true},
        {ImGuiKey_DownArrow, 0, "ZELK_recipient", true},
        {ImGuiKey_PageUp, 0, "ZELK_recipient", true},
        {ImGuiKey_PageDown, 0, "ZELK_recipient", true},
        {ImGuiKey_Home, 0, "ZELK_recipient", true},
        {ImGuiKey_LeftArrow, 0, "ZELK_recipient", true},
        {ImGuiKey_Backspace, 0, "ZELK_recipien", true},
        {ImGuiKey_Enter, 0, "ZELK_recipient", false},
        {ImGuiKey_KeypadEnter, 0, "ZELK_recipient", false},
    };
    TestServer node;
    for (const Key& k : keys) {
        UiHarness ui;
        open(ui, {Tab::Send, false}, node.url());
        ui.press(ImGuiKey_Tab);
        ASSERT_TRUE(ui.typing());
        ui.press(ImGuiKey_End);
        ui.press(k.key, k.mods);
        EXPECT_EQ(ui.app.send_recipient, k.recipient_after) << k.key;
        EXPECT_EQ(ui.typing(), k.still_typing) << k.key;
        EXPECT_EQ(name_of(ui.focused()), "send_recipient") << k.key << ": the focus stays";
        EXPECT_EQ(ui.app.current_tab, Tab::Send) << k.key;
        EXPECT_EQ(ui.app.status_message, "") << k.key << ": no payment was checked";
        EXPECT_EQ(ui.app.send_amount, "1.5") << k.key;
    }

    // Enter in each field of a form that would pass its check: nothing is sent.
    for (const ScreenState& screen : SCREENS) {
        UiHarness ui;
        open(ui, screen, node.url());
        std::size_t count = controls(ui).size();
        for (std::size_t i = 0; i < count; ++i) {
            ui.press(ImGuiKey_Tab);
            if (!ui.typing()) continue;
            ui.press(ImGuiKey_Enter);
            EXPECT_EQ(ui.app.status_message, "") << name_of(ui.focused());
        }
        EXPECT_TRUE(node.requests().empty());
    }
}

TEST(Keyboard, CtrlTabStepsBetweenScreensAndTabStartsOnTheNewOne)
{
    UiHarness ui;
    ui.frame();
    auto selected = [&] {
        for (const ui::DrawnItem& item : ui.in_panel(ui::MENU_PANEL)) {
            if (item.kind == ui::ItemKind::Selectable && item.selected) return item.text;
        }
        return std::string("(none)");
    };
    std::vector<std::string> forward, backward;
    for (std::size_t i = 0; i < TABS.size(); ++i) {
        ui.press(ImGuiKey_Tab, ImGuiMod_Ctrl);
        forward.push_back(selected());
        EXPECT_EQ(ui.app.current_tab, TABS[(i + 1) % TABS.size()].tab) << "and its screen is the one shown";
    }
    EXPECT_EQ(forward, (std::vector<std::string>{"📤 Send", "📥 Receive", "📜 History", "⛏️ Mining", "⚙️ Settings",
                                                 "📊 Overview"}));
    for (std::size_t i = 0; i < 2; ++i) {
        ui.press(ImGuiKey_Tab, ImGuiMod_Ctrl | ImGuiMod_Shift);
        backward.push_back(selected());
    }
    EXPECT_EQ(backward, (std::vector<std::string>{"⚙️ Settings", "⛏️ Mining"}));

    // A tab clicked with the mouse gives the keyboard back to the screen it shows.
    ui.click("📤 Send");
    ui.press(ImGuiKey_Tab);
    EXPECT_EQ(name_of(ui.focused()), "send_recipient");
}

// The tab list with the keyboard, as GTK's notebook and the tab pattern of the web's
// accessibility guidelines have it: the arrows, Home and End choose the tab, the screen
// follows, the keyboard stays on the tab; Tab and Shift+Tab go between it and the screen.
TEST(Keyboard, OnTheTabListTheArrowsHomeAndEndChooseTheTabAndTheScreenFollows)
{
    struct Key {
        ImGuiKey key;
        ImGuiKeyChord mods = 0;
    };
    const Key right{ImGuiKey_RightArrow}, left{ImGuiKey_LeftArrow}, home{ImGuiKey_Home}, end{ImGuiKey_End},
        tab{ImGuiKey_Tab}, back{ImGuiKey_Tab, ImGuiMod_Shift};
    struct Case {
        const char* what;
        Tab opened;  // the keyboard on its tab, unmarked, as the window opens
        std::vector<Key> keys;
        Tab shown;
        const char* focused;
    };
    const Case cases[] = {
        {"Right: the next tab", Tab::Overview, {right}, Tab::Send, "📤 Send"},
        {"Left: back", Tab::Overview, {right, left}, Tab::Overview, "📊 Overview"},
        {"Left on the first: the last", Tab::Overview, {left}, Tab::Settings, "⚙️ Settings"},
        {"Right on the last: the first", Tab::Settings, {right}, Tab::Overview, "📊 Overview"},
        {"End: the last", Tab::Overview, {end}, Tab::Settings, "⚙️ Settings"},
        {"Home: the first", Tab::Mining, {home}, Tab::Overview, "📊 Overview"},
        {"Shift+Tab from the first field: its tab", Tab::Send, {tab, back}, Tab::Send, "📤 Send"},
        {"Tab from the tab: the first field", Tab::Send, {tab, back, tab}, Tab::Send, "send_recipient"},
        {"Tab from the last control: the tab", Tab::Send, {back, tab}, Tab::Send, "📤 Send"},
        {"Shift+Tab from the tab: the last control", Tab::Overview, {right, back}, Tab::Send, "💸 Send"},
        {"Right on a button: the toolkit's move in the screen", Tab::Send, {back, back, back, right}, Tab::Send,
         "Normal"},
        {"Right on a tab without controls", Tab::History, {tab, right}, Tab::Mining, "⛏️ Mining"},
    };
    for (const Case& c : cases) {
        UiHarness ui;
        ui.app.current_tab = c.opened;
        ui.frame();
        for (const Key& k : c.keys) ui.press(k.key, k.mods);
        EXPECT_EQ(ui.app.current_tab, c.shown) << c.what;
        EXPECT_EQ(ui.drawn.screen, static_cast<int>(c.shown)) << c.what << ": the screen drawn";
        std::vector<std::string> selected;
        for (const ui::DrawnItem& item : ui.in_panel(ui::MENU_PANEL)) {
            if (item.selected) selected.push_back(item.text);
        }
        EXPECT_EQ(selected, std::vector<std::string>{TABS[static_cast<int>(c.shown)].label}) << c.what;
        EXPECT_EQ(name_of(ui.focused()), c.focused) << c.what;
        if (ui.focused() && ui.focused()->panel == ui::MENU_PANEL) EXPECT_FALSE(ui.typing()) << c.what;
    }
}

// Each key that changes the screen, from a field being typed in, from a focused button
// and from a screen as it opens: the screen after Send or before it is shown with its tab
// selected, the wallet as if opened there (no text typed, nothing else done), and Tab
// starts on the new screen's first control.
TEST(Keyboard, CtrlTabAndCtrlPageDownChangeTheScreenFromAFieldTooAndEditNothing)
{
    enum From { TYPING_IN_A_FIELD, A_FOCUSED_BUTTON, NO_FOCUS };
    const char* const from_names[] = {"typing in a field", "a focused button", "no focus"};
    struct Case {
        const char* keys;
        ImGuiKey key;
        ImGuiKeyChord mods;
        From from;
        Tab shown;
    };
    const Case cases[] = {
        {"Ctrl+Tab", ImGuiKey_Tab, ImGuiMod_Ctrl, TYPING_IN_A_FIELD, Tab::Receive},
        {"Ctrl+Tab", ImGuiKey_Tab, ImGuiMod_Ctrl, A_FOCUSED_BUTTON, Tab::Receive},
        {"Ctrl+Tab", ImGuiKey_Tab, ImGuiMod_Ctrl, NO_FOCUS, Tab::Receive},
        {"Ctrl+Shift+Tab", ImGuiKey_Tab, ImGuiMod_Ctrl | ImGuiMod_Shift, TYPING_IN_A_FIELD, Tab::Overview},
        {"Ctrl+Shift+Tab", ImGuiKey_Tab, ImGuiMod_Ctrl | ImGuiMod_Shift, A_FOCUSED_BUTTON, Tab::Overview},
        {"Ctrl+Shift+Tab", ImGuiKey_Tab, ImGuiMod_Ctrl | ImGuiMod_Shift, NO_FOCUS, Tab::Overview},
        // The toolkit's page keys move the focus a page outside a field: not here.
        {"Ctrl+PageDown", ImGuiKey_PageDown, ImGuiMod_Ctrl, TYPING_IN_A_FIELD, Tab::Receive},
        {"Ctrl+PageDown", ImGuiKey_PageDown, ImGuiMod_Ctrl, A_FOCUSED_BUTTON, Tab::Receive},
        {"Ctrl+PageDown", ImGuiKey_PageDown, ImGuiMod_Ctrl, NO_FOCUS, Tab::Receive},
        {"Ctrl+PageUp", ImGuiKey_PageUp, ImGuiMod_Ctrl, TYPING_IN_A_FIELD, Tab::Overview},
        {"Ctrl+PageUp", ImGuiKey_PageUp, ImGuiMod_Ctrl, A_FOCUSED_BUTTON, Tab::Overview},
        {"Ctrl+PageUp", ImGuiKey_PageUp, ImGuiMod_Ctrl, NO_FOCUS, Tab::Overview},
    };
    TestServer node;
    for (const Case& c : cases) {
        std::string what = std::string(c.keys) + " from " + from_names[c.from];
        Effect opened_there;
        {
            UiHarness ui;
            open(ui, {c.shown, false}, node.url());
            opened_there = effect_of(ui, node);
        }
        UiHarness ui;
        open(ui, {Tab::Send, false}, node.url());
        if (c.from == TYPING_IN_A_FIELD) {
            tab_to(ui, "send_amount");
            ASSERT_TRUE(ui.typing()) << what;
        } else if (c.from == A_FOCUSED_BUTTON) {
            tab_to(ui, "Min");
        }
        ui.press(c.key, c.mods);
        EXPECT_EQ(ui.app.current_tab, c.shown) << what;
        std::string selected = "(none)";
        for (const ui::DrawnItem& item : ui.in_panel(ui::MENU_PANEL)) {
            if (item.kind == ui::ItemKind::Selectable && item.selected) selected = item.text;
        }
        EXPECT_EQ(selected, TABS[static_cast<int>(c.shown)].label) << what;
        EXPECT_EQ(effect_of(ui, node), opened_there) << what;
        EXPECT_FALSE(ui.typing()) << what;
        EXPECT_EQ(ui.focused(), nullptr) << what << ": the old screen's focus is gone";
        ui.press(ImGuiKey_Tab);
        EXPECT_EQ(name_of(ui.focused()), name_of(controls(ui).front())) << what;
    }
}

// The button's text changes when the node starts mining; the focus stays on it.
TEST(Keyboard, SpaceStartsMiningAndSpaceAgainStopsIt)
{
    TestServer node;
    script_node(node);
    node.script("GET", "/api/mining/status", {200, R"({"is_mining":true,"hash_rate":1,"blocks_found":0})"});
    UiHarness ui;
    ui.app.worker_settings.poll_interval = 50ms;
    open(ui, {Tab::Mining, false}, node.url());
    tab_to(ui, "▶️ Start Mining");
    ui.press(ImGuiKey_Space);
    EXPECT_TRUE(eventually([&] {
        ui.frame();
        return ui.find("⏹️ Stop Mining") != nullptr;
    }));
    EXPECT_EQ(name_of(ui.focused()), "⏹️ Stop Mining");
    node.script("GET", "/api/mining/status", {200, R"({"is_mining":false})"});
    ui.press(ImGuiKey_Space);
    EXPECT_EQ(ui.app.status_message, "⏹️ Mining stopped");
    EXPECT_TRUE(eventually([&] { return node.count("POST", "/api/mining/stop") == 1; }));
    EXPECT_EQ(node.count("POST", "/api/mining/start"), 1u);
}

TEST(Keyboard, TheMarkerShowsOnlyWhileTheKeyboardIsUsed)
{
    UiHarness ui;
    ui.app.current_tab = Tab::Send;
    ui.frame();
    ui.click("Min");
    EXPECT_EQ(ui.focused(), nullptr) << "a click marks nothing";
    ui.press(ImGuiKey_Tab);
    EXPECT_EQ(name_of(ui.focused()), "Min") << "the first Tab marks the control last used";
    ui.press(ImGuiKey_Tab);
    EXPECT_EQ(name_of(ui.focused()), "Normal");
    ui.type_into("send_amount", "2");
    EXPECT_EQ(ui.focused(), nullptr) << "the mouse hides the marker";
    ui.press(ImGuiKey_Tab);
    EXPECT_EQ(name_of(ui.focused()), "send_fee");
    ui.press(ImGuiKey_Escape);
    ui.press(ImGuiKey_Escape);
    EXPECT_EQ(ui.focused(), nullptr) << "Escape drops the focus";
    ui.press(ImGuiKey_Tab);
    EXPECT_EQ(name_of(ui.focused()), "send_recipient") << "and Tab starts again at the first control";

    // Out of the field, the arrows move the focus as the toolkit's navigation does.
    ui.press(ImGuiKey_Escape);
    std::vector<std::string> visited;
    for (ImGuiKey key : {ImGuiKey_DownArrow, ImGuiKey_DownArrow, ImGuiKey_RightArrow, ImGuiKey_RightArrow,
                         ImGuiKey_DownArrow, ImGuiKey_UpArrow}) {
        ui.press(key);
        visited.push_back(name_of(ui.focused()));
    }
    EXPECT_EQ(visited, (std::vector<std::string>{"send_amount", "send_fee", "Min", "Normal", "💸 Send", "Normal"}));
    EXPECT_FALSE(ui.typing()) << "moving onto a field does not start typing in it";

    // On the tab list as well.
    ui.press(ImGuiKey_Escape);
    ui.press(ImGuiKey_RightArrow);
    EXPECT_EQ(name_of(ui.focused()), "📥 Receive");
    ui.click("📥 Receive");
    EXPECT_EQ(ui.focused(), nullptr) << "a click hides the tab's marker too";
}
