// The Text pattern over the real Send screen, typed in through the toolkit's input as a
// user types: what a reader's caret and review commands read of a field, the events it
// hears as the field changes, and a selection it asks for, carried out in the field.
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "reader/uia/provider_support.h"
#include "reader/uia/text.h"
#include "ui/toolkit_internals.h"

using a11y::Request;
using uia_test::as;
using uia_test::find;
using uia_test::name_of;
using uia_test::pattern_of;
using uia_test::Ref;
using uia_test::show;
using uia_test::toolkit_id;
using uia_test::tree_of;

namespace {

// offsets_of() also uses these as indexes into an array of two, which holds because UI Automation
// numbers the start 0 and the end 1.
constexpr int START = uia::ENDPOINT_START, END = uia::ENDPOINT_END;

// With most at -1 the whole text is asked for. The result is in UTF-8, so the expected strings
// below spell characters outside ASCII as bytes.
std::string text_of(uia::ITextRangeProvider* range, int most = -1)
{
    BSTR text = nullptr;
    EXPECT_EQ(range->GetText(most, &text), S_OK);
    std::string result = uia::narrow(text);
    SysFreeString(text);
    return result;
}

// A range's endpoints, as offsets in UTF-16 code units from the text's start: the
// length of the text before each.
std::pair<int, int> offsets_of(uia::ITextProvider* text, uia::ITextRangeProvider* range)
{
    // There is no call that gives an offset, so it is measured: a fresh range over the whole text
    // has its end moved to the endpoint in question, and the length of what it still covers is the
    // offset. In "ZELK_abc" with the caret last, both rounds leave eight units, giving (8, 8).
    int offsets[2] = {};
    for (int endpoint : {START, END}) {
        Ref<uia::ITextRangeProvider> before;
        EXPECT_EQ(text->get_DocumentRange(&before.p), S_OK);
        EXPECT_EQ(before->MoveEndpointByRange(END, range, endpoint), S_OK);
        BSTR units = nullptr;
        EXPECT_EQ(before->GetText(-1, &units), S_OK);
        // SysStringLen() counts UTF-16 units, so an emoji adds two. Counting the narrowed text
        // would give bytes instead.
        offsets[endpoint] = static_cast<int>(SysStringLen(units));
        SysFreeString(units);
    }
    return {offsets[START], offsets[END]};
}

// Takes over the array and destroys it. Each pointer returned carries a reference that the caller
// must put in a Ref or release. A null array gives an empty list.
std::vector<uia::ITextRangeProvider*> ranges_in(SAFEARRAY* array)
{
    std::vector<uia::ITextRangeProvider*> ranges;
    for (LONG i = 0; array && i < static_cast<LONG>(array->rgsabound[0].cElements); ++i) {
        IUnknown* item = nullptr;
        SafeArrayGetElement(array, &i, &item);
        // as() adds a reference for the list, so the one that SafeArrayGetElement() added is
        // released straight after.
        ranges.push_back(as<uia::ITextRangeProvider>(item, uia::IID_TEXT_RANGE_PROVIDER));
        item->Release();
    }
    SafeArrayDestroy(array);
    return ranges;
}

// type_recipient() has to be called first in a test: it fills field and text, and selection() and
// document() go through text. What these two return belongs to the caller.
struct UiaText : uia_test::UiaProvider {
    // On the Send screen, "ZELK_abc" typed into Recipient, the caret after it.
    void type_recipient(const std::string& typed = "ZELK_abc")
    {
        // A test with several cases calls this again, and the out-parameters below overwrite the
        // pointers, so those of the last case are released and cleared first. On the first call
        // both are null and are passed over.
        for (IUnknown* held : {static_cast<IUnknown*>(field.p), static_cast<IUnknown*>(text.p)}) {
            if (held) held->Release();
        }
        field.p = nullptr;
        text.p = nullptr;
        open(Tab::Send);
        ui.type_into("send_recipient", typed);
        // The providers see the typed text only once the tree of the new frame is shown, so this
        // comes before the search for the label.
        show(served, ui);
        Ref<IRawElementProviderFragment> label(find(root.p, "Recipient:"));
        ASSERT_TRUE(label.p);
        label->Navigate(NavigateDirection_NextSibling, &field.p);
        ASSERT_TRUE(field.p);
        // The reference that pattern_of() returns goes straight into the member, with no release
        // here.
        text.p = pattern_of<uia::ITextProvider>(field.p, uia::TEXT_PATTERN, uia::IID_TEXT_PROVIDER);
        ASSERT_TRUE(text.p) << "a field serves the Text pattern";
    }
    // Empty when the field has no caret. Otherwise it holds one range, which is empty itself when
    // nothing is selected, so a caret and a selection are read in the same way.
    std::vector<uia::ITextRangeProvider*> selection()
    {
        SAFEARRAY* ranges = nullptr;
        EXPECT_EQ(text->GetSelection(&ranges), S_OK);
        return ranges_in(ranges);
    }
    // The whole text, with a reference for the caller.
    uia::ITextRangeProvider* document()
    {
        uia::ITextRangeProvider* range = nullptr;
        EXPECT_EQ(text->get_DocumentRange(&range), S_OK);
        return range;
    }
    // The field as the tree of the last frame has it.
    a11y::Node recipient_node()
    {
        for (const a11y::Node& node : tree_of(ui).nodes) {
            // The label has the name "Recipient:" too, so the role is needed to pick out the
            // field.
            if (node.role == a11y::Role::Entry && node.name == "Recipient:") return node;
        }
        ADD_FAILURE() << "no Recipient field";
        return {};
    }

    Ref<IRawElementProviderFragment> field;
    Ref<uia::ITextProvider> text;
};

}  // namespace

TEST_F(UiaText, TheCaretAndTheCharacterWordAndDocumentAroundIt)
{
    type_recipient();
    std::vector<uia::ITextRangeProvider*> ranges = selection();
    ASSERT_EQ(ranges.size(), 1u) << "one caret";
    Ref<uia::ITextRangeProvider> caret(ranges[0]);
    EXPECT_EQ(offsets_of(text.p, caret.p), std::make_pair(8, 8)) << "after the c";
    EXPECT_EQ(text_of(caret.p), "");

    Ref<uia::ITextRangeProvider> moved;
    // Moves change the range they are called on, so the steps below work on a clone and caret
    // stays at 8 for the later checks.
    ASSERT_EQ(caret->Clone(&moved.p), S_OK);
    int count = 0;
    EXPECT_EQ(moved->Move(uia::UNIT_CHARACTER, -1, &count), S_OK);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(offsets_of(text.p, caret.p), std::make_pair(8, 8)) << "a clone moves alone";
    // Moving an empty range leaves it empty, here at 7. Expanding then takes in the character that
    // starts there, from 7 to 8, which is the c.
    EXPECT_EQ(moved->ExpandToEnclosingUnit(uia::UNIT_CHARACTER), S_OK);
    EXPECT_EQ(text_of(moved.p), "c");
    EXPECT_EQ(moved->ExpandToEnclosingUnit(uia::UNIT_WORD), S_OK);
    EXPECT_EQ(text_of(moved.p), "ZELK_abc") << "the underscore joins, as Ctrl+Left and Ctrl+Right find";
    EXPECT_EQ(text_of(moved.p, 4), "ZELK") << "no more than asked";
    EXPECT_EQ(moved->ExpandToEnclosingUnit(uia::UNIT_DOCUMENT), S_OK);
    EXPECT_EQ(text_of(moved.p), "ZELK_abc");
    Ref<uia::ITextRangeProvider> whole(document());
    BOOL same = FALSE;
    // Compare() looks at the endpoints and not at the object: moved and whole are two ranges that
    // both run from 0 to 8.
    EXPECT_EQ(moved->Compare(whole.p, &same), S_OK);
    EXPECT_TRUE(same);

    // What a reader is told of the caret and of the field.
    VARIANT value;
    VariantInit(&value);
    // The variant is used again for each attribute without being cleared between, as an integer
    // and a boolean own nothing. The third answer holds a reference, and VariantClear() below
    // releases it.
    ASSERT_EQ(caret->GetAttributeValue(uia::CARET_POSITION_ATTRIBUTE, &value), S_OK);
    EXPECT_EQ(value.vt, VT_I4);
    EXPECT_EQ(value.lVal, uia::CARET_POSITION_END_OF_LINE);
    ASSERT_EQ(caret->GetAttributeValue(uia::IS_READ_ONLY_ATTRIBUTE, &value), S_OK);
    EXPECT_EQ(value.vt, VT_BOOL);
    EXPECT_EQ(value.boolVal, VARIANT_FALSE);
    constexpr int FONT_NAME_ATTRIBUTE = 40005;
    ASSERT_EQ(caret->GetAttributeValue(FONT_NAME_ATTRIBUTE, &value), S_OK);
    IUnknown* not_supported = nullptr;
    // For an attribute that it does not serve, a range answers S_OK with one reserved object,
    // which is recognised by its address. An empty value would not tell a reader the same.
    uia::functions()->UiaGetReservedNotSupportedValue(&not_supported);
    EXPECT_EQ(value.vt, VT_UNKNOWN);
    EXPECT_EQ(value.punkVal, not_supported);
    VariantClear(&value);
    // Starts at a value other than the expected one, so that the call has to write it.
    int supported = uia::TEXT_SELECTION_NONE;
    EXPECT_EQ(text->get_SupportedTextSelection(&supported), S_OK);
    EXPECT_EQ(supported, uia::TEXT_SELECTION_SINGLE);
    IRawElementProviderSimple* enclosing = nullptr;
    ASSERT_EQ(caret->GetEnclosingElement(&enclosing), S_OK);
    EXPECT_EQ(name_of(enclosing), "Recipient:");
    enclosing->Release();

    // The caret goes from 8 to 7 and the selection covers 7 to 8. The range fetched earlier does
    // not follow the caret, so selection() is asked again after the frame is shown.
    ui.press(ImGuiKey_LeftArrow, ImGuiMod_Shift);
    show(served, ui);
    ranges = selection();
    ASSERT_EQ(ranges.size(), 1u);
    Ref<uia::ITextRangeProvider> selected(ranges[0]);
    EXPECT_EQ(text_of(selected.p), "c") << "Shift+Left selected the c";
}

// A word is where the field's own Ctrl+Right stops; characters and offsets count UTF-16
// code units, the caret and the toolkit code points.
TEST_F(UiaText, WordsAreWhereTheFieldsCtrlRightStopsAndCharactersCountAsUiAutomationCounts)
{
    // Each case is checked in two ways: the words by moving a range over the text, and the same
    // stops by pressing Ctrl+Right in the field itself.
    struct Case {
        const char* typed;
        std::vector<std::string> words;  // from the start, Move(Word, 1) at a time
        int units;                       // the caret's offset after typing
        const char* last_character;
        const char* why;
    } cases[] = {
        {"ZELK_abc", {"ZELK_abc"}, 8, "c", "an address is one word"},
        {"ab cd.ef(g)", {"ab ", "cd", ".", "ef", "(", "g", ")"}, 11, ")",
         "a blank ends a word with it; a separator is a word of its own"},
        {"a\xc3\xa9 \xf0\x9f\x98\x80!", {"a\xc3\xa9 ", "\xf0\x9f\x98\x80", "!"}, 6, "!",
         "é is one unit, the emoji two: the caret after five characters is at six"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        type_recipient(c.typed);
        std::vector<uia::ITextRangeProvider*> ranges = selection();
        ASSERT_EQ(ranges.size(), 1u);
        Ref<uia::ITextRangeProvider> caret(ranges[0]);
        // The caret is an empty range, so its start alone gives the place. For "aé 😀!" that is 1 +
        // 1 + 1 + 2 + 1 = 6.
        EXPECT_EQ(offsets_of(text.p, caret.p).first, c.units);
        Ref<uia::ITextRangeProvider> last;
        caret->Clone(&last.p);
        int count = 0;
        // One character back is a whole character, however many units it has. The range is still
        // empty after the move, and expanding it gives the character to compare.
        last->Move(uia::UNIT_CHARACTER, -1, &count);
        last->ExpandToEnclosingUnit(uia::UNIT_CHARACTER);
        EXPECT_EQ(text_of(last.p), c.last_character);

        // Word by word from the start: each word, and what follows its end.
        Ref<uia::ITextRangeProvider> whole(document());
        std::vector<std::string> words, rests;
        Ref<uia::ITextRangeProvider> word;
        whole->Clone(&word.p);
        // Moving the end to the range's own start leaves an empty range at 0. It has to be empty:
        // Move() then only shifts the place, whereas a range with text in it would become the next
        // word whole.
        word->MoveEndpointByRange(END, word.p, START);
        // Ends when a move goes nowhere, and the limit of 20 words keeps a move that never reaches
        // the end from looping for ever.
        for (int moved = 1; moved == 1 && words.size() < 20;) {
            Ref<uia::ITextRangeProvider> enclosing;
            word->Clone(&enclosing.p);
            enclosing->ExpandToEnclosingUnit(uia::UNIT_WORD);
            words.push_back(text_of(enclosing.p));
            word->Move(uia::UNIT_WORD, 1, &moved);
            Ref<uia::ITextRangeProvider> rest;
            word->Clone(&rest.p);
            // Stretches the copy to the end of the text. For "ab cd.ef(g)" the first rest is
            // "cd.ef(g)" and the last is empty.
            rest->MoveEndpointByRange(END, whole.p, END);
            rests.push_back(text_of(rest.p));
            // The last word's move ends at the end of the text. Without this stop, one more round
            // would add a word for that place, which has none of its own.
            if (rests.back().empty()) break;
        }
        EXPECT_EQ(words, c.words);

        // The toolkit's own Ctrl+Right, from the start, stops where each word ends.
        ui.press(ImGuiKey_Home);
        // The stops are kept as the text that follows the caret, not as numbers, because the
        // toolkit counts code points and the ranges UTF-16 units. The text is the same in both.
        std::vector<std::string> stops;
        for (int i = 0; i < 20; ++i) {
            int before = ui::active_text_edit()->caret;
            ui.press(ImGuiKey_RightArrow, ImGuiMod_Ctrl);
            // A caret that did not move is at the end of the text, which is how the end is noticed
            // here.
            if (ui::active_text_edit()->caret == before) break;
            // Shown after every key, since selection() answers from the tree and would otherwise
            // give the caret's place before the key.
            show(served, ui);
            std::vector<uia::ITextRangeProvider*> now = selection();
            ASSERT_EQ(now.size(), 1u);
            Ref<uia::ITextRangeProvider> rest(now[0]);
            rest->MoveEndpointByRange(END, whole.p, END);
            stops.push_back(text_of(rest.p));
        }
        EXPECT_EQ(stops, rests) << "what follows the caret at each of Ctrl+Right's stops";
        ui.press(ImGuiKey_Tab);  // the field left, for the next case
    }
}

// Microsoft's documentation of the pattern: an endpoint moved past the other takes the
// other with it, so that the start is never after the end; a move stops at the text's
// ends and says how far it went.
TEST_F(UiaText, EndpointsAndMovesAsTheDocumentationOfThePatternSays)
{
    type_recipient("ab cd ef");  // 8 units; words start at 0, 3 and 6
    // Makes a range with the given offsets and passes its reference to the caller. It needs start
    // to be no greater than end.
    auto range_at = [&](int start, int end) {
        Ref<uia::ITextRangeProvider> made(document());
        int moved = 0;
        // The range is emptied at 0, then the end is moved out, then the start. The other order
        // would go wrong for 2 and 4: the start would take the end along to 2, and the end's four
        // steps would then finish at 6.
        made->MoveEndpointByRange(END, made.p, START);
        made->MoveEndpointByUnit(END, uia::UNIT_CHARACTER, end, &moved);
        made->MoveEndpointByUnit(START, uia::UNIT_CHARACTER, start, &moved);
        EXPECT_EQ(offsets_of(text.p, made.p), std::make_pair(start, end));
        uia::ITextRangeProvider* out = made.p;
        // Cleared so that made does not release the reference now being returned.
        made.p = nullptr;
        return out;
    };

    // The first three numbers describe our range and which of its ends is compared, the next three
    // the same for the target. order is the sign wanted: in the second case our end at 4 is before
    // the target's at 6, so -1.
    struct Compared {
        int start, end, endpoint, target_start, target_end, target_endpoint, order;
        const char* why;
    } compared[] = {
        {2, 4, START, 2, 6, START, 0, "the same place"},
        {2, 4, END, 2, 6, END, -1, "ours earlier"},
        {2, 4, START, 0, 1, END, 1, "ours later"},
        {3, 3, START, 3, 3, END, 0, "an empty range's two ends are one"},
    };
    for (const Compared& c : compared) {
        SCOPED_TRACE(c.why);
        Ref<uia::ITextRangeProvider> ours(range_at(c.start, c.end)), target(range_at(c.target_start, c.target_end));
        int order = 99;
        ASSERT_EQ(ours->CompareEndpoints(c.endpoint, target.p, c.target_endpoint, &order), S_OK);
        // Only the sign of the answer has a meaning, so it is brought down to -1, 0 or 1 before
        // the comparison.
        EXPECT_EQ(order < 0 ? -1 : order > 0 ? 1 : 0, c.order);
    }

    // The endpoint goes to where the target's endpoint is, and the other end moves only if the two
    // would cross. In the third case the start goes from 2 to 7, past the end at 4, so the end
    // follows and the range is empty at 7.
    struct ByRange {
        int start, end, endpoint, target_start, target_end, target_endpoint, want_start, want_end;
        const char* why;
    } by_range[] = {
        {2, 4, END, 5, 7, END, 2, 7, "the end moved later"},
        {2, 4, START, 0, 1, START, 0, 4, "the start moved earlier"},
        {2, 4, START, 5, 7, END, 7, 7, "the start moved past the end takes the end with it"},
        {2, 4, END, 0, 1, START, 0, 0, "the end moved before the start takes the start with it"},
    };
    for (const ByRange& c : by_range) {
        SCOPED_TRACE(c.why);
        Ref<uia::ITextRangeProvider> ours(range_at(c.start, c.end)), target(range_at(c.target_start, c.target_end));
        ASSERT_EQ(ours->MoveEndpointByRange(c.endpoint, target.p, c.target_endpoint), S_OK);
        EXPECT_EQ(offsets_of(text.p, ours.p), std::make_pair(c.want_start, c.want_end));
    }

    // want_count is how far the move really went, with the sign of its direction. From 4, inside
    // "cd ", five words back is first 3 and then 0, so -2. The end at 8 goes back over 6, 3 and 0,
    // so -3. From 1 to 2, one word on starts at 3 and covers "cd " up to 6.
    struct Moved {
        int start, end;
        bool whole_range;  // Move; else MoveEndpointByUnit of `endpoint`
        int endpoint, unit, count, want_count, want_start, want_end;
        const char* why;
    } moves[] = {
        {8, 8, true, START, uia::UNIT_CHARACTER, 1, 0, 8, 8, "a caret at the end moves no further"},
        {0, 0, true, START, uia::UNIT_CHARACTER, -3, 0, 0, 0, "nor one at the start back"},
        {6, 6, true, START, uia::UNIT_CHARACTER, 5, 2, 8, 8, "two of five characters are left"},
        {4, 4, true, START, uia::UNIT_WORD, -5, -2, 0, 0, "to its word's start, then the one before"},
        {1, 2, true, START, uia::UNIT_WORD, 1, 1, 3, 6, "a range becomes the next word whole"},
        {4, 4, true, START, uia::UNIT_LINE, 1, 1, 8, 8, "one line: its end"},
        {0, 0, true, START, uia::UNIT_DOCUMENT, 2, 1, 8, 8, "one document"},
        {0, 8, false, END, uia::UNIT_WORD, -10, -3, 0, 0, "the end back over three word starts"},
        {2, 4, false, START, uia::UNIT_CHARACTER, 4, 4, 6, 6, "the start past the end takes the end along"},
        {2, 4, false, END, uia::UNIT_CHARACTER, 9, 4, 2, 8, "the end stops at the text's"},
    };
    for (const Moved& c : moves) {
        SCOPED_TRACE(c.why);
        Ref<uia::ITextRangeProvider> range(range_at(c.start, c.end));
        // No case expects 99, so a call that leaves the count unwritten fails.
        int count = 99;
        if (c.whole_range) ASSERT_EQ(range->Move(c.unit, c.count, &count), S_OK);
        else ASSERT_EQ(range->MoveEndpointByUnit(c.endpoint, c.unit, c.count, &count), S_OK);
        EXPECT_EQ(count, c.want_count);
        EXPECT_EQ(offsets_of(text.p, range.p), std::make_pair(c.want_start, c.want_end));
    }
}

// Events are recorded while the frame after a key is shown. The test checks which are raised for
// the field and in what order, first for a change of text and then for a change of selection
// alone.
TEST_F(UiaText, BackspaceIsToldAsTheTextChangedThenTheCaretThatMoved)
{
    type_recipient();
    // The key names the field's node in the recorded events, and is the same before and after the
    // text changes.
    std::string key = recipient_node().key;
    std::vector<std::pair<int, std::string>> raised;
    // Recording is on only while this points to the list. It is set back to null once the frame is
    // shown, because the list is local to the test and served is not.
    served.raised = &raised;
    ui.press(ImGuiKey_Backspace);
    show(served, ui);
    served.raised = nullptr;
    std::vector<int> told;
    for (const auto& [id, node] : raised) {
        // Other nodes may change in the same frame, so only the field's events are kept, in the
        // order they were raised.
        if (node == key) told.push_back(id);
    }
    EXPECT_EQ(told, (std::vector<int>{uia::VALUE_VALUE_PROPERTY, uia::TEXT_CHANGED_EVENT,
                                      uia::TEXT_SELECTION_CHANGED_EVENT}))
        << "the value, the text, then the caret";

    std::vector<uia::ITextRangeProvider*> ranges = selection();
    ASSERT_EQ(ranges.size(), 1u);
    Ref<uia::ITextRangeProvider> caret(ranges[0]);
    EXPECT_EQ(offsets_of(text.p, caret.p), std::make_pair(7, 7)) << "the caret where the c was";
    EXPECT_EQ(text_of(caret.p), "");

    // A caret that moves with the selection it makes is told once, and nothing else is.
    served.raised = &raised;
    // The list still holds what the Backspace raised.
    raised.clear();
    ui.press(ImGuiKey_Home, ImGuiMod_Shift);
    show(served, ui);
    served.raised = nullptr;
    a11y::Node node = recipient_node();
    // Makes sure that the key did what the case needs: all seven characters selected, with the
    // caret at the start of them and not at the end.
    ASSERT_EQ(std::make_tuple(node.selection_start, node.selection_end, node.caret), std::make_tuple(0, 7, 0));
    // Here the list is compared unfiltered, so an event for another node would fail as well.
    EXPECT_EQ(raised, (std::vector<std::pair<int, std::string>>{{uia::TEXT_SELECTION_CHANGED_EVENT, key}}));
}

// Select() works like the other patterns' actions: it queues a request, and the field has its
// selection and the keyboard only after carry_out_requests().
TEST_F(UiaText, SelectPutsTheSelectionInTheField)
{
    type_recipient();
    ui.press(ImGuiKey_Tab);  // the keyboard on to the next field
    ASSERT_EQ(recipient_node().caret, a11y::NO_CARET);
    show(served, ui);
    EXPECT_TRUE(selection().empty()) << "no caret in a field not typed in";

    Ref<uia::ITextRangeProvider> range(document());
    int moved = 0;
    // From the whole text, 0 to 8, the start goes two on and the end three back, leaving 2 to 5,
    // which is "LK_".
    range->MoveEndpointByUnit(START, uia::UNIT_CHARACTER, 2, &moved);
    range->MoveEndpointByUnit(END, uia::UNIT_CHARACTER, -3, &moved);
    ASSERT_EQ(text_of(range.p), "LK_");
    EXPECT_EQ(range->Select(), S_OK);
    std::uint32_t id = toolkit_id(ui, a11y::Role::Entry, "Recipient:");
    // A selection request carries its offsets and no text, so start and end are filled in apart
    // from the rest.
    Request select{Request::Kind::Select, id, {}};
    select.start = 2;
    select.end = 5;
    EXPECT_EQ(carry_out_requests(), (std::vector<Request>{select}));
    a11y::Node node = recipient_node();
    // After a selection is carried out, the caret is at its end, 5.
    EXPECT_EQ(std::make_tuple(node.selection_start, node.selection_end, node.caret), std::make_tuple(2, 5, 5));
    EXPECT_EQ(ui.app.send_recipient, "ZELK_abc") << "selected, not typed over";
    std::vector<uia::ITextRangeProvider*> ranges = selection();
    ASSERT_EQ(ranges.size(), 1u);
    Ref<uia::ITextRangeProvider> selected(ranges[0]);
    EXPECT_EQ(text_of(selected.p), "LK_");

    // A caret alone, in the field now typed in.
    range->MoveEndpointByRange(START, range.p, END);
    // The range has been emptied at its end, so this asks for a caret at 5 with nothing selected.
    EXPECT_EQ(range->Select(), S_OK);
    carry_out_requests();
    node = recipient_node();
    // A node with no selection has 0 and 0 for its start and end wherever the caret is, so the
    // caret's place must be read from caret.
    EXPECT_EQ(std::make_tuple(node.selection_start, node.selection_end, node.caret), std::make_tuple(0, 0, 5));
}

// The ranges are made on the eight characters of the first text and then used on a shorter one,
// and at last on a field that is no longer on the screen.
TEST_F(UiaText, ARangeOfANodeThatIsGoneIsNotAvailableAndOneShortenedIsClamped)
{
    type_recipient();
    Ref<uia::ITextRangeProvider> whole(document());
    std::vector<uia::ITextRangeProvider*> ranges = selection();
    ASSERT_EQ(ranges.size(), 1u);
    Ref<uia::ITextRangeProvider> caret(ranges[0]);
    ui.type_into("send_recipient", "ZE");
    show(served, ui);
    EXPECT_EQ(text_of(whole.p), "ZE") << "its end clamped to the shorter text";
    // The range ran from 0 to 8. The start still fits in the new text of two characters, and the
    // end is brought back to 2.
    EXPECT_EQ(offsets_of(text.p, whole.p), std::make_pair(0, 2));
    EXPECT_EQ(text_of(caret.p), "") << "a caret after the old text is after the new";
    EXPECT_EQ(offsets_of(text.p, caret.p), std::make_pair(2, 2));
    EXPECT_EQ(whole->ExpandToEnclosingUnit(uia::UNIT_DOCUMENT), S_OK);
    EXPECT_EQ(text_of(whole.p), "ZE");

    // A label's text is read and reviewed, never typed in or selected.
    Ref<IRawElementProviderFragment> label(find(root.p, "Recipient:"));
    Ref<uia::ITextProvider> label_text(pattern_of<uia::ITextProvider>(label.p, uia::TEXT_PATTERN, uia::IID_TEXT_PROVIDER));
    ASSERT_TRUE(label_text.p);
    Ref<uia::ITextRangeProvider> label_range;
    ASSERT_EQ(label_text->get_DocumentRange(&label_range.p), S_OK);
    EXPECT_EQ(text_of(label_range.p), "Recipient:");
    // Refused at once with an error of its own and not queued, unlike a node that has gone, which
    // gives ELEMENT_NOT_AVAILABLE.
    EXPECT_EQ(label_range->Select(), uia::INVALID_OPERATION);
    BOOL same = TRUE;
    // Ranges of two nodes can be compared for equality and are simply not the same. Asking for
    // their order, as below, is an error, since offsets in different texts have none.
    EXPECT_EQ(label_range->Compare(whole.p, &same), S_OK);
    EXPECT_FALSE(same) << "another node's";
    int order = 0;
    EXPECT_EQ(label_range->CompareEndpoints(START, whole.p, START, &order), E_INVALIDARG);
    Ref<IRawElementProviderFragment> min(find(root.p, "Min"));
    EXPECT_EQ(pattern_of<uia::ITextProvider>(min.p, uia::TEXT_PATTERN, uia::IID_TEXT_PROVIDER), nullptr)
        << "a button has no text to review";

    open(Tab::Overview);  // the Send screen's objects are gone
    BSTR gone = nullptr;
    // whole and text are still held and can be called. Each call looks for the node first and
    // reports that it has gone, and does not answer from the old text.
    EXPECT_EQ(whole->GetText(-1, &gone), uia::ELEMENT_NOT_AVAILABLE);
    EXPECT_EQ(whole->ExpandToEnclosingUnit(uia::UNIT_DOCUMENT), uia::ELEMENT_NOT_AVAILABLE);
    EXPECT_EQ(whole->Select(), uia::ELEMENT_NOT_AVAILABLE);
    Ref<uia::ITextRangeProvider> none;
    EXPECT_EQ(text->get_DocumentRange(&none.p), uia::ELEMENT_NOT_AVAILABLE);
    // A failed call leaves the out-parameter null, so the Ref has nothing to release.
    EXPECT_EQ(none.p, nullptr);
    // Covers both refused calls to Select(), the label's and the one on the field that has gone.
    EXPECT_TRUE(reader::uia_take_requests(served).empty());
}
