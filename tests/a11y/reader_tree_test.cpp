// What a screen reader is shown, built from the frames the real screens draw: every
// screen's objects with their roles, names, relations and states; the changes a reader
// is told of; and its requests carried out through the toolkit's own input.
#include <tuple>

#include <gtest/gtest.h>

#include "a11y/spoken.h"
#include "a11y/toolkit_side.h"
#include "a11y/tree.h"
#include "support/ui_harness.h"

using a11y::Role;

namespace {

// Reads what the harness drew last, so a test that changes the app's state has to run a frame
// before it builds the tree, or it sees the earlier state.
a11y::Tree tree_of(const UiHarness& ui) { return a11y::build_tree(ui.drawn, a11y::window_facts("ZELK Wallet", true)); }

// A node as the tables below write it: its role, then its name and its description if it
// has one, indented under its parent.
std::string describe(const a11y::Tree& tree, int i)
{
    // Indexed by the role's numeric value, so the words have to stay in the order of a11y::Role,
    // and a role added there needs its word here.
    static const char* const ROLES[] = {"window", "heading", "page tab list", "page tab", "panel",
                                        "status bar", "label", "entry", "push button", "notification",
                                        "image"};
    const a11y::Node& node = tree.nodes[i];
    std::string depth;
    // Two spaces for each ancestor: the window has none, the page tab list two, and a page tab,
    // whose parents are the list and the window, four.
    for (int p = node.parent; p != a11y::NO_NODE; p = tree.nodes[p].parent) depth += "  ";
    std::string described = node.description.empty() ? "" : " (" + node.description + ")";
    return depth + ROLES[static_cast<int>(node.role)] + " \"" + node.name + "\"" + described;
}

// Covers the nodes from `from` up to but not including `to`, in the tree's own order, so a
// comparison with a list checks the reading order as well.
std::vector<std::string> describe(const a11y::Tree& tree, int from, int to)
{
    std::vector<std::string> out;
    for (int i = from; i < to; ++i) out.push_back(describe(tree, i));
    return out;
}

// The same path finds the panel on whichever screen is open; only its name and children differ.
int central(const a11y::Tree& tree) { return tree.find("central"); }

// The central area's objects, which follow the panel.
std::vector<std::string> screen_objects(const a11y::Tree& tree)
{
    int panel = central(tree);
    // Takes the panel and as many nodes after it as it has children, which works as long as those
    // children follow it directly with no deeper nodes between them. A panel at index 10 with 3
    // children gives nodes 10 to 13.
    return describe(tree, panel, panel + 1 + static_cast<int>(tree.children(panel).size()));
}

// Both role and name are needed, as a field takes the name of its label: on the Send screen
// "Recipient:" is a label and an entry. If several nodes match, the first in tree order is
// returned.
int named(const a11y::Tree& tree, Role role, std::string_view name)
{
    for (int i = 0; i < static_cast<int>(tree.nodes.size()); ++i) {
        if (tree.nodes[i].role == role && tree.nodes[i].name == name) return i;
    }
    ADD_FAILURE() << "no object \"" << name << "\"";
    return a11y::NO_NODE;
}

// The identity by which a request names its control. Only entries and push buttons in the central
// area have one there, so ask for a control and not for its label.
std::uint32_t toolkit_id(const a11y::Tree& tree, Role role, std::string_view name)
{
    return tree.nodes[named(tree, role, name)].toolkit_id;
}

}  // namespace

TEST(ReaderTree, FrameHoldsTheTitleTheSixPageTabsTheScreenAndTheStatusBar)
{
    UiHarness ui;
    ui.frame();
    a11y::Tree tree = tree_of(ui);
    int tabs = tree.find("tabs");
    // The range ends after the list node and its six tabs, and starts at the window, so the title
    // and the order of everything up to the last tab are checked in one comparison.
    EXPECT_EQ(describe(tree, 0, tabs + 7),
              (std::vector<std::string>{"window \"ZELK Wallet\"", "  heading \"ZELK Wallet v2.0\"", "  page tab list \"\"",
                                        "    page tab \"Overview\"", "    page tab \"Send\"", "    page tab \"Receive\"",
                                        "    page tab \"History\"", "    page tab \"Mining\"", "    page tab \"Settings\""}));
    std::vector<int> top = tree.children(0);
    // Stops the test here if the number differs, since the next lines index the third and fourth
    // child.
    ASSERT_EQ(top.size(), 4u);
    EXPECT_EQ(tree.nodes[top[2]].role, Role::Panel);
    EXPECT_EQ(tree.nodes[top[3]].role, Role::StatusBar);
    // No control has the keyboard yet: the selected tab has it, where the arrows and
    // Ctrl+Tab move it. Each tab is told as "n of 6".
    std::vector<std::pair<int, int>> places, expected_places;
    for (int tab : tree.children(tabs)) {
        places.emplace_back(tree.nodes[tab].position_in_set, tree.nodes[tab].set_size);
        // The size is read before the entry is added, so the expected places run from (1, 6) to
        // (6, 6). Comparing the whole lists afterwards also catches a missing or an additional
        // tab.
        expected_places.emplace_back(static_cast<int>(expected_places.size()) + 1, 6);
        EXPECT_TRUE(tree.nodes[tab].selectable);
        EXPECT_TRUE(tree.nodes[tab].focusable);
        EXPECT_EQ(tree.nodes[tab].selected, tree.nodes[tab].name == "Overview") << tree.nodes[tab].name;
        EXPECT_EQ(tree.nodes[tab].focused, tree.nodes[tab].name == "Overview") << tree.nodes[tab].name;
    }
    EXPECT_EQ(places, expected_places);
    EXPECT_EQ(tree.nodes[tree.find("central")].set_size, 0) << "the screen is in no set";
    // Runs to the end of the tree, so it also checks that the status bar comes last and holds just
    // the balance while there is no message.
    EXPECT_EQ(describe(tree, top[3], static_cast<int>(tree.nodes.size())),
              (std::vector<std::string>{"  status bar \"\"", "    notification \"Balance: 0.00000000 ZELK\""}));
    ui.app.status_message = "❌ Invalid fee";
    ui.frame();
    tree = tree_of(ui);
    // Looks only at the last node: the newest message has to end the tree, with its failure mark
    // kept in the name.
    EXPECT_EQ(describe(tree, static_cast<int>(tree.nodes.size()) - 1), "    notification \"❌ Invalid fee\"");
    EXPECT_TRUE(tree.nodes.back().polite);
    EXPECT_TRUE(tree.nodes[0].focused) << "the frame is active while the window has the keyboard";
}

TEST(ReaderTree, EveryScreenInReadingOrderWithFieldsLabelledByTheLabelBefore)
{
    // One screen with all its objects in reading order, the panel first, each written as describe
    // writes it. An object added to a screen has to be added here at its place.
    struct Case {
        Tab tab;
        std::vector<std::string> objects;
    };
    const std::string address = "ZELK_00000000000000000000000000000000";
    const Case cases[] = {
        {Tab::Overview,
         {"  panel \"Overview\"", "    heading \"Wallet Overview\"", "    heading \"Balance\"",
          "    label \"1.50000000 ZELK\"", "    label \"Transactions\"", "    label \"1\"", "    label \"Mining\"",
          "    label \"Inactive\"", "    label \"Blocks Found\"", "    label \"0\"", "    label \"Address:\"",
          "    label \"" + address + "\"", "    push button \"Copy\" (Copies the wallet address to the clipboard)",
          "    push button \"Refresh Balance\""}},
        {Tab::Send,
         {"  panel \"Send\"", "    heading \"Send ZELK\"", "    label \"Recipient:\"", "    entry \"Recipient:\"",
          "    label \"Amount:\"", "    entry \"Amount:\"", "    label \"ZELK\"", "    label \"Fee:\"",
          "    entry \"Fee:\"", "    push button \"Min\" (Sets the fee to 0.0001 ZELK)",
          "    push button \"Normal\" (Sets the fee to 0.001 ZELK)", "    push button \"Send\""}},
        {Tab::Receive,
         {"  panel \"Receive\"", "    heading \"Receive ZELK\"", "    label \"Your Address:\"",
          "    label \"" + address + "\"", "    push button \"Copy\" (Copies the wallet address to the clipboard)",
          "    image \"QR code\" (zelk:" + address + ")",
          "    push button \"Copy URI\" (Copies the payment URI to the clipboard)"}},
        // The history's arrows are read as the words they stand for.
        {Tab::History,
         {"  panel \"History\"", "    heading \"Transaction History\"", "    label \"received\"",
          "    label \"1.50000000 ZELK\"", "    label \"Mined block 7\""}},
        {Tab::Mining,
         {"  panel \"Mining\"", "    heading \"Mining\"", "    notification \"Mining Stopped\"",
          "    label \"Hash Rate: 0.00 H/s\"", "    label \"Blocks Found: 0\"", "    label \"Address:\"",
          "    entry \"Address:\"", "    label \"Threads:\"", "    entry \"Threads:\"", "    label \"Difficulty:\"",
          "    entry \"Difficulty:\"", "    push button \"Easy\" (Sets the difficulty to 520093695)",
          "    push button \"Normal\" (Sets the difficulty to 486604799)", "    push button \"Start Mining\"",
          "    image \"Hash rate, last 2 minutes: no figures yet\"", "    label \"No figures yet\""}},
        {Tab::Settings,
         {"  panel \"Settings\"", "    heading \"Settings\"", "    label \"API URL:\"", "    entry \"API URL:\"",
          "    push button \"Reset\""}},
    };
    for (const Case& c : cases) {
        // A new harness for every screen, so that no focus, text or state is carried over from the
        // case before.
        UiHarness ui;
        // One received transaction and a balance of 1.5 give the screens something to show: the
        // Overview's count of 1 and the History's single entry come from here.
        ui.app.wallet.update([&](WalletState& w) {
            w.address = address;
            w.balance = 1.5;
            w.transactions = {{true, 1.5, "Mined block 7"}};
        });
        ui.app.current_tab = c.tab;
        ui.frame();
        ui.frame();  // the tab drawn selected
        a11y::Tree tree = tree_of(ui);
        EXPECT_EQ(screen_objects(tree), c.objects) << tab_name(TABS[static_cast<int>(c.tab)]);
        // Descriptions are the screens' own: nothing outside them has one.
        for (int i = 0; i < central(tree); ++i) EXPECT_EQ(tree.nodes[i].description, "") << describe(tree, i);
        for (int i = tree.find("status"); i < static_cast<int>(tree.nodes.size()); ++i) {
            EXPECT_EQ(tree.nodes[i].description, "") << describe(tree, i);
        }
        for (int i : tree.children(central(tree))) {
            const a11y::Node& node = tree.nodes[i];
            bool control = node.role == Role::Entry || node.role == Role::PushButton;
            EXPECT_EQ(node.focusable, control) << node.name;
            // Two truth values that have to differ: a control must have an identity other than 0,
            // and any other object must have 0, as there is nothing in it for a request to act on.
            EXPECT_NE(node.toolkit_id == 0, control) << node.name;
            EXPECT_TRUE(node.showing) << node.name;
            if (node.role != Role::Entry) {
                EXPECT_EQ(node.labelled_by, a11y::NO_NODE) << node.name;
                continue;
            }
            // The label just before the field, and the field's text is its content.
            ASSERT_EQ(node.labelled_by, i - 1) << node.name;
            EXPECT_EQ(tree.nodes[i - 1].role, Role::Label);
            EXPECT_EQ(node.name, tree.nodes[i - 1].name);
        }
    }
}

// A preset's description names the value its press puts in the field, whatever the
// presets are.
TEST(ReaderTree, APresetsDescriptionSaysWhatItsPressSets)
{
    // A preset button and the field it fills. The expected description is built from the field's
    // text after the press, not written out here, so the presets' values can change without
    // touching this table.
    struct Case {
        Tab tab;
        const char* preset;
        const char* field;
        const char* before, *after;  // the description around the field's text
    };
    const Case cases[] = {
        {Tab::Send, "Min", "Fee:", "Sets the fee to ", " ZELK"},
        {Tab::Send, "Normal", "Fee:", "Sets the fee to ", " ZELK"},
        {Tab::Mining, "Easy", "Difficulty:", "Sets the difficulty to ", ""},
        {Tab::Mining, "Normal", "Difficulty:", "Sets the difficulty to ", ""},
    };
    for (const Case& c : cases) {
        UiHarness ui;
        // Starting values that differ from what the presets set. Had a field started at its
        // preset's value, a press that did nothing would go unnoticed.
        ui.app.send_fee = "0.5";
        ui.app.mining_difficulty_bits = "7";
        ui.app.current_tab = c.tab;
        ui.frame();
        ui.frame();
        a11y::Tree tree = tree_of(ui);
        // Pressed as a reader would press it, by the button's identity taken from the tree, and
        // not by writing to the app's state.
        ui.carry_out({{a11y::Request::Kind::Activate, toolkit_id(tree, Role::PushButton, c.preset), {}}});
        tree = tree_of(ui);
        std::string set = tree.nodes[named(tree, Role::Entry, c.field)].text;
        EXPECT_NE(set, c.tab == Tab::Send ? "0.5" : "7") << c.preset << " was pressed";
        // For "Min" the field then holds 0.0001, so the description has to read "Sets the fee to
        // 0.0001 ZELK".
        EXPECT_EQ(tree.nodes[named(tree, Role::PushButton, c.preset)].description, c.before + set + c.after);
    }
}

TEST(ReaderTree, SpokenNamesLeaveOutDecorationAndKeepMeaning)
{
    // A drawn text and what is spoken for it. A pictograph before words is dropped, one that
    // stands alone may become its word, and the marks for failure and success stay. Text with no
    // leading pictograph, or with a broken byte sequence, has to come through unchanged.
    struct Case {
        const char* drawn;
        const char* spoken;
        const char* why;
    };
    const Case cases[] = {
        {"🔄 Refresh Balance", "Refresh Balance", "a button's decoration"},
        {"⚙️ Settings", "Settings", "with the emoji presentation selector"},
        {"▶️ Start Mining", "Start Mining", "a geometric symbol as emoji"},
        {"🪙 ZELK Wallet v2.0", "ZELK Wallet v2.0", "the title's coin"},
        {"❌ Insufficient balance", "❌ Insufficient balance", "the failure mark carries meaning"},
        {"✅ Sent 1.00000000 ZELK", "✅ Sent 1.00000000 ZELK", "so does the success mark"},
        {"📥", "received", "a history arrow alone is its word"},
        {"📤", "sent", "the other way"},
        {"📋", "Copy", "the copy button with no word"},
        {"📋 Copy", "Copy", "the same pictograph before a word only decorates"},
        {"Balance: 1.00000000 ZELK", "Balance: 1.00000000 ZELK", "no pictograph"},
        {"ZELK ⛏️", "ZELK ⛏️", "only a leading pictograph is decoration"},
        {"\xF0\x9F sent", "\xF0\x9F sent", "a broken sequence is not a pictograph"},
        {"", "", "nothing"},
    };
    // The reason is printed with a failure, as the pictographs alone would make it hard to tell
    // which rule broke.
    for (const Case& c : cases) EXPECT_EQ(a11y::spoken_name(c.drawn), c.spoken) << c.why;
}

TEST(ReaderTree, ChangesAreFocusMovesScreenChangesAndPoliteStatusTexts)
{
    UiHarness ui;
    ui.app.current_tab = Tab::Send;
    ui.frame();
    ui.frame();
    a11y::Tree before = tree_of(ui);

    // Tab: the focus moves to the first field, which is told with its caret, and nothing
    // else changes.
    ui.press(ImGuiKey_Tab);
    a11y::Tree after = tree_of(ui);
    std::vector<a11y::Change> changes = a11y::changes_between(before, after);
    // Exactly two changes, in this order: the focus comes before the caret, and anything further
    // would be a false announcement. Fatal, as both are indexed below.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].kind, a11y::Change::Kind::Focused);
    EXPECT_EQ(describe(after, changes[0].node), "    entry \"Recipient:\"");
    EXPECT_EQ(changes[1].kind, a11y::Change::Kind::Caret);
    EXPECT_EQ(changes[1].node, changes[0].node);

    // A status text that appears, then one that replaces it: both told as text, politely.
    ui.app.status_message = "🔄 Refreshing...";
    ui.frame();
    a11y::Tree with_status = tree_of(ui);
    ui.app.status_message = "❌ Insufficient balance";
    ui.frame();
    a11y::Tree changed_status = tree_of(ui);
    // Each entry pairs the trees before and after a step with the old and the new text. The first
    // starts from the tree without a message, so nothing is removed. The trees are passed by
    // pointer, which spares copying them into the tuples.
    for (auto [from, to, before_text, text] :
         {std::tuple{&after, &with_status, "", "Refreshing..."},
          std::tuple{&with_status, &changed_status, "Refreshing...", "❌ Insufficient balance"}}) {
        // The loop skips changes of other kinds, so without this flag it would also pass if no
        // text change were reported at all.
        bool told = false;
        for (const a11y::Change& change : a11y::changes_between(*from, *to)) {
            if (change.kind != a11y::Change::Kind::Text) continue;
            const a11y::Node& node = to->nodes[change.node];
            EXPECT_TRUE(node.polite);
            EXPECT_EQ(node.parent, to->find("status"));
            EXPECT_EQ(change.offset, 0);
            // The two messages share neither beginning nor end, so the edit is a full replacement
            // at offset 0. The refresh symbol is missing from the expected text because names are
            // spoken without decoration, while the failure mark stays.
            EXPECT_EQ(change.removed, before_text);
            EXPECT_EQ(change.inserted, text);
            EXPECT_EQ(node.text, text);
            EXPECT_TRUE(change.announce);
            told = true;
        }
        EXPECT_TRUE(told) << text;
    }

    // The balance is announced when a reply changes it; the hash rate when mining starts,
    // but not at every poll after.
    struct Step {
        double balance, hash_rate;
        std::string text;
        bool announce;
    };
    // Each step is compared with the one before. The balance moves only in the first, mining
    // starts in the second, and in the third just the rate goes from 1.5 to 2.5, which has to be
    // reported as a changed text but not announced.
    const Step steps[] = {{2.0, 0, "Balance: 2.00000000 ZELK", true},
                          {2.0, 1.5, "Mining: 1.5 H/s", true},
                          {2.0, 2.5, "Mining: 2.5 H/s", false}};
    a11y::Tree last = changed_status;
    for (const Step& step : steps) {
        ui.app.wallet.update([&](WalletState& w) { w.balance = step.balance; });
        ui.app.mining_status.update([&](MiningStatus& m) {
            // Mining counts as running when the step has a rate, so a single number drives both
            // fields.
            m.is_mining = step.hash_rate > 0;
            m.hash_rate = step.hash_rate;
        });
        ui.frame();
        a11y::Tree now = tree_of(ui);
        std::vector<std::pair<std::string, bool>> texts;
        for (const a11y::Change& change : a11y::changes_between(last, now)) {
            if (change.kind == a11y::Change::Kind::Text) texts.emplace_back(now.nodes[change.node].text, change.announce);
        }
        // Compared with a list of one, so the step fails if another text changes along with the
        // expected one, or if the announce flag is wrong.
        EXPECT_EQ(texts, (std::vector<std::pair<std::string, bool>>{{step.text, step.announce}}));
        last = now;
    }
    // Mining is stopped and a new starting tree taken before the screen is switched, so that the
    // list below holds only what the switch causes.
    ui.app.mining_status.update([](MiningStatus& m) { m.is_mining = false; });
    ui.frame();
    changed_status = tree_of(ui);

    // Another screen: the central area's children change, the new tab becomes selected.
    ui.app.current_tab = Tab::Receive;
    ui.frame();
    ui.frame();
    a11y::Tree receive = tree_of(ui);
    std::vector<std::string> told;
    for (const a11y::Change& change : a11y::changes_between(changed_status, receive)) {
        // Indexed by the change's kind, so the words have to keep the order of a11y::Change::Kind.
        // The wide gap in the expected strings is the indentation that describe puts before the
        // node.
        static const char* const KINDS[] = {"children of", "name of",  "text of",  "focus on",
                                            "selected",    "active",   "caret in", "selection in"};
        told.push_back(KINDS[static_cast<int>(change.kind)] + describe(receive, change.node));
    }
    // The screen's controls start unfocused, so the focus is on the tab (where Ctrl+Tab
    // moves it).
    EXPECT_EQ(told, (std::vector<std::string>{"focus on    page tab \"Receive\"", "selected    page tab \"Receive\"",
                                              "children of  panel \"Receive\"", "name of  panel \"Receive\""}));
}

// The mining state is told as it changes, whichever way, as the status bar is; opening
// its screen tells nothing of it, as the screen is read then.
TEST(ReaderTree, TheMiningStateIsAnnouncedWhenItChanges)
{
    UiHarness ui;
    ui.frame();
    a11y::Tree last = tree_of(ui);
    // What the first tree shows, the balance with it, is read with the window, not announced.
    for (const a11y::Change& change : a11y::changes_between({}, last)) EXPECT_FALSE(change.announce);
    // Draws one frame, collects the text changes marked for announcement and makes the new tree
    // the base of the next call. Each call therefore answers only for what was changed since the
    // last one, and the order of the calls below matters.
    auto announced = [&] {
        ui.frame();
        a11y::Tree now = tree_of(ui);
        std::vector<std::string> told;
        for (const a11y::Change& change : a11y::changes_between(last, now)) {
            if (change.kind == a11y::Change::Kind::Text && change.announce) {
                told.push_back(describe(now, change.node) + ": " + now.nodes[change.node].text);
            }
        }
        last = now;
        return told;
    };
    using Told = std::vector<std::string>;
    ui.app.current_tab = Tab::Mining;
    // The mining state appears in the tree for the first time here, which must not count as a
    // change of it.
    EXPECT_EQ(announced(), Told{});
    ui.app.mining_status.update([](MiningStatus& m) { m.is_mining = true; });
    // Starting is told twice, by the state on the screen and by the status bar's new mining text.
    // Stopping, below, is told once, by the state alone.
    EXPECT_EQ(announced(), (Told{"    notification \"✅ Mining Active\": ✅ Mining Active",
                                "    notification \"Mining: 0.0 H/s\": Mining: 0.0 H/s"}));
    ui.app.mining_status.update([](MiningStatus& m) { m.is_mining = false; });
    EXPECT_EQ(announced(), (Told{"    notification \"Mining Stopped\": Mining Stopped"}));
    // The same object throughout, so a reader follows one state.
    EXPECT_NE(last.find("central/4/9/mining_state"), a11y::NO_NODE);
}

TEST(ReaderTree, ATextChangeIsTheEditItWas)
{
    // The edit expected between two texts: where it starts, what was taken out and what was put
    // in. The offset is counted in characters, the two strings hold the characters themselves.
    struct Case {
        const char *before, *after;
        int offset;
        const char *removed, *inserted;
        const char* why;
    };
    // The results follow from keeping the longest common beginning, then the longest common end of
    // what is left. "1.50000000 ZELK" and "2.00000000 ZELK" differ from the first character but
    // share "0000000 ZELK", which leaves "1.5" and "2.0". For "aa" and "aaa" the beginning takes
    // both letters, so the insertion is at 2. The two arrows share their first three bytes, so a
    // comparison by bytes would cut a character apart.
    const Case cases[] = {
        {"", "Z", 0, "", "Z", "the first character typed"},
        {"ZELK", "ZELK_", 4, "", "_", "a character typed at the end"},
        {"ZELK_abc", "ZELK_ac", 6, "b", "", "one deleted inside"},
        {"aa", "aaa", 2, "", "a", "a repeated character: the first place where the two differ"},
        {"1.50000000 ZELK", "2.00000000 ZELK", 0, "1.5", "2.0", "only the digits that differ, the rest kept"},
        {"📥 1.0", "📤 1.0", 0, "📥", "📤", "offsets count characters, not bytes"},
        {"a📥b", "a📥cb", 2, "", "c", "after a character of four bytes"},
        {"same", "same", 4, "", "", "no change"},
        {"Refreshing...", "", 0, "Refreshing...", "", "all removed"},
    };
    for (const Case& c : cases) {
        // For equal texts the common beginning is the whole text, so the offset is its length, 4
        // for "same", and both strings are empty.
        a11y::TextEdit edit = a11y::text_edit(c.before, c.after);
        EXPECT_EQ(edit.offset, c.offset) << c.why;
        EXPECT_EQ(edit.removed, c.removed) << c.why;
        EXPECT_EQ(edit.inserted, c.inserted) << c.why;
    }
}

// Typing in a field is told as each character inserted or deleted at its place, with
// the caret after it, as a reader that echoes characters needs.
TEST(ReaderTree, TypingIsToldCharacterByCharacterWithTheCaret)
{
    UiHarness ui;
    ui.app.current_tab = Tab::Send;
    ui.frame();
    ui.frame();
    ui.press(ImGuiKey_Tab);  // into Recipient, typing
    // Fatal, as without a field being typed in the input below would go nowhere and each step
    // would fail for the same reason.
    ASSERT_TRUE(ui.typing());
    a11y::Tree last = tree_of(ui);
    // What each step told of the field: its text edits and where its caret went.
    auto step = [&](auto&& input) {
        input();
        ui.frames_until_input_taken();
        ui.frame();
        a11y::Tree now = tree_of(ui);
        std::vector<std::string> told;
        for (const a11y::Change& change : a11y::changes_between(last, now)) {
            const a11y::Node& node = now.nodes[change.node];
            // Limited to entries, so that a text changing elsewhere, such as in the status bar,
            // does not end up among the field's edits.
            if (change.kind == a11y::Change::Kind::Text && node.role == Role::Entry) {
                told.push_back("at " + std::to_string(change.offset) + " -\"" + change.removed + "\" +\"" +
                               change.inserted + "\"");
            } else if (change.kind == a11y::Change::Kind::Caret) {
                told.push_back("caret " + std::to_string(node.caret));
            } else if (change.kind == a11y::Change::Kind::TextSelection) {
                told.push_back("selection " + std::to_string(node.selection_start) + "-" +
                               std::to_string(node.selection_end));
            }
        }
        last = now;
        return told;
    };
    ImGuiIO& io = ImGui::GetIO();
    // Returns a function and queues nothing yet, as the events must be added inside step. `key`
    // below does the same.
    auto type = [&](const char* text) { return [&io, text] { io.AddInputCharactersUTF8(text); }; };
    auto key = [&](ImGuiKey k, ImGuiKeyChord mods = 0) {
        return [&io, k, mods] {
            // The press is queued before the release, and Shift before the key, so that Shift is
            // already held when Home arrives and the move selects.
            for (bool down : {true, false}) {
                if (mods) io.AddKeyEvent(ImGuiMod_Shift, down);
                io.AddKeyEvent(k, down);
            }
        };
    };
    using Told = std::vector<std::string>;
    // The field goes from empty to "Z" and "ZE", the caret steps back to 1, "x" makes it "ZxE"
    // with the caret at 2, and Backspace restores "ZE" with the caret at 1. Shift+Home then moves
    // the caret to 0 and selects the one character it passed.
    EXPECT_EQ(step(type("Z")), (Told{"at 0 -\"\" +\"Z\"", "caret 1"}));
    EXPECT_EQ(step(type("E")), (Told{"at 1 -\"\" +\"E\"", "caret 2"}));
    EXPECT_EQ(step(key(ImGuiKey_LeftArrow)), (Told{"caret 1"}));
    EXPECT_EQ(step(type("x")), (Told{"at 1 -\"\" +\"x\"", "caret 2"}));
    EXPECT_EQ(step(key(ImGuiKey_Backspace)), (Told{"at 1 -\"x\" +\"\"", "caret 1"}));
    EXPECT_EQ(step(key(ImGuiKey_Home, ImGuiMod_Shift)), (Told{"caret 0", "selection 0-1"}));
    // The selection at the end changes no text, so the app's own string still holds both letters.
    EXPECT_EQ(ui.app.send_recipient, "ZE");
}

TEST(ReaderTree, RequestsRunTheControlsOwnCodeAndTypeAsAUserTypes)
{
    UiHarness ui;
    ui.app.current_tab = Tab::Send;
    ui.app.send_fee = "0.5";
    ui.frame();
    ui.frame();
    // The identities taken from this tree are used for the later requests too, which works because
    // the Send screen stays open and its controls keep them.
    a11y::Tree tree = tree_of(ui);

    // The click action on "Min" sets the fee as a click does; on a tab it opens the screen.
    ui.carry_out({{a11y::Request::Kind::Activate, toolkit_id(tree, Role::PushButton, "Min"), {}}});
    EXPECT_EQ(ui.app.send_fee, MIN_FEE_TEXT);

    // Text replaces what the field held, as typed, one field after the other, also
    // after the mouse was used last.
    ui.app.send_recipient = "old text";
    // Makes the mouse the last device used, and puts a fee in the field again, so that the empty
    // text typed into it below has something to clear.
    ui.click("Normal");
    // Three requests in one call, carried out in order, so each has to finish with its field
    // before the next one takes the keyboard.
    ui.carry_out({{a11y::Request::Kind::Type, toolkit_id(tree, Role::Entry, "Recipient:"), "ZELK_abc"},
                   {a11y::Request::Kind::Type, toolkit_id(tree, Role::Entry, "Amount:"), "2.5"},
                   {a11y::Request::Kind::Type, toolkit_id(tree, Role::Entry, "Fee:"), ""}});
    EXPECT_EQ(ui.app.send_recipient, "ZELK_abc");
    EXPECT_EQ(ui.app.send_amount, "2.5");
    EXPECT_EQ(ui.app.send_fee, "");
    // The field typed in last has the focus, as it would after typing.
    tree = tree_of(ui);
    EXPECT_TRUE(tree.nodes[named(tree, Role::Entry, "Fee:")].focused);

    // The tab is looked up in the tree rebuilt above. Activating it has to change the app's
    // current tab just as choosing it by hand would.
    ui.carry_out({{a11y::Request::Kind::Activate, toolkit_id(tree, Role::PageTab, "Settings"), {}}});
    EXPECT_EQ(ui.app.current_tab, Tab::Settings);
}

TEST(ReaderTree, WhatIsScrolledOutOfViewIsNotShowing)
{
    // A window only 260 pixels high, too low for the Mining screen, so the heading is in view at
    // first and the start button lies below the edge.
    UiHarness ui(900, 260);
    ui.app.current_tab = Tab::Mining;
    ui.frame();
    ui.frame();
    a11y::Tree tree = tree_of(ui);
    EXPECT_TRUE(tree.nodes[named(tree, Role::Heading, "Mining")].showing);
    EXPECT_FALSE(tree.nodes[named(tree, Role::PushButton, "Start Mining")].showing);
    // Scrolled to the end, the other way round.
    ui.scroll(ImVec2(450, 130), -20);
    ui.frame();
    tree = tree_of(ui);
    EXPECT_FALSE(tree.nodes[named(tree, Role::Heading, "Mining")].showing);
    EXPECT_TRUE(tree.nodes[named(tree, Role::PushButton, "Start Mining")].showing);
}
