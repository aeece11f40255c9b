// UI Automation's providers over the real screens' tree, called in the process as a
// reader's calls arrive: each pattern queues the request that a click or typing would,
// with the same outcome on the screen, and an element whose node has gone says so.
#include <string>

#include <gtest/gtest.h>

#include "reader/uia/provider_support.h"

using a11y::Request;
using uia_test::as;
using uia_test::find;
using uia_test::name_of;
using uia_test::pattern_of;
using uia_test::Ref;
using uia_test::show;
using uia_test::toolkit_id;
using uia_test::tree_of;
using uia_test::UiaProvider;
using uia_test::wakes;

namespace {

// An integer property, or -1 when the element leaves it empty.
int int_property(IUnknown* element, PROPERTYID property)
{
    // as() gives back a reference of its own, which Ref holds to the end of the function.
    // ranges_in() in the text tests leans on the same rule when it releases the item it asked.
    Ref<IRawElementProviderSimple> simple(as<IRawElementProviderSimple>(element, __uuidof(IRawElementProviderSimple)));
    VARIANT value;
    VariantInit(&value);
    // The result code is not looked at: VariantInit has made the value VT_EMPTY, so a call that
    // writes nothing ends up as -1 below.
    simple->GetPropertyValue(property, &value);
    // The type is checked before lVal is read, since the variant's fields share their storage. A
    // property whose value really was -1 could not be told from an empty one, so this serves only
    // for counts and places.
    int found = value.vt == VT_I4 ? value.lVal : -1;
    VariantClear(&value);
    return found;
}

}  // namespace

// Invoke() does not touch the application itself. It queues a request and wakes the window, and
// the fee changes only when carry_out_requests() has run, which also returns what was queued so
// that the test can compare it.
TEST_F(UiaProvider, InvokeOnAButtonClicksIt)
{
    // A fee other than the button's own, so that the last check sees the click replace it.
    ui.app.send_fee = "0.5";
    open(Tab::Send);
    Ref<IRawElementProviderFragment> min(find(root.p, "Min"));
    ASSERT_TRUE(min.p);
    Ref<uia::IInvokeProvider> invoke(pattern_of<uia::IInvokeProvider>(min.p, uia::INVOKE_PATTERN,
                                                                      uia::IID_INVOKE_PROVIDER));
    // Stops the test here if the pattern is not served, as the calls below go through this
    // pointer.
    ASSERT_TRUE(invoke.p);
    // A button has no value, and a field is not invoked.
    EXPECT_EQ(pattern_of<uia::IValueProvider>(min.p, uia::VALUE_PATTERN, uia::IID_VALUE_PROVIDER), nullptr);

    // The count so far is kept because opening the screen may have woken the window already. Only
    // the growth across Invoke() matters, and by how much is left open.
    int woken = wakes;
    EXPECT_EQ(invoke->Invoke(), S_OK);
    EXPECT_GT(wakes, woken) << "the window is asked for a frame";
    // The request has to name the button by the toolkit's id, since that is what the frame
    // carrying it out can match. The id is looked up by role and name, apart from the provider
    // under test.
    std::uint32_t id = toolkit_id(ui, a11y::Role::PushButton, "Min");
    // The whole list is compared, so a second request from the one Invoke() would fail too. An
    // activation carries no text.
    EXPECT_EQ(carry_out_requests(), (std::vector<Request>{{Request::Kind::Activate, id, {}}}));
    EXPECT_EQ(ui.app.send_fee, MIN_FEE_TEXT);
}

TEST_F(UiaProvider, SetValueOnAFieldTypesIt)
{
    // Gives get_Value() something to read before the new text is set, and shows below that
    // SetValue() replaces the text and does not add to it.
    ui.app.send_recipient = "old text";
    open(Tab::Send);
    // The label comes first, and the field after it is named after it, and labelled by it.
    Ref<IRawElementProviderFragment> label(find(root.p, "Recipient:"));
    ASSERT_TRUE(label.p);
    Ref<IRawElementProviderFragment> field;
    // Navigate() writes a counted pointer straight into field.p, so the Ref must be empty when it
    // is passed: a pointer already there would be overwritten without its release.
    label->Navigate(NavigateDirection_NextSibling, &field.p);
    ASSERT_TRUE(field.p);
    EXPECT_EQ(name_of(field.p), "Recipient:");
    Ref<IRawElementProviderSimple> simple(as<IRawElementProviderSimple>(field.p, __uuidof(IRawElementProviderSimple)));
    VARIANT labelled_by;
    VariantInit(&labelled_by);
    simple->GetPropertyValue(uia::LABELED_BY_PROPERTY, &labelled_by);
    ASSERT_EQ(labelled_by.vt, VT_UNKNOWN);
    // Both sides are asked for the same interface before their addresses are compared, because one
    // COM object may have a different address for each of its interfaces.
    Ref<IRawElementProviderSimple> told(as<IRawElementProviderSimple>(labelled_by.punkVal, __uuidof(IRawElementProviderSimple)));
    Ref<IRawElementProviderSimple> label_itself(as<IRawElementProviderSimple>(label.p, __uuidof(IRawElementProviderSimple)));
    EXPECT_EQ(told.p, label_itself.p);
    // Releases the element that the variant holds. told has its own reference and is not affected.
    VariantClear(&labelled_by);
    Ref<uia::IValueProvider> value(pattern_of<uia::IValueProvider>(field.p, uia::VALUE_PATTERN, uia::IID_VALUE_PROVIDER));
    ASSERT_TRUE(value.p);
    BSTR before = nullptr;
    value->get_Value(&before);
    EXPECT_STREQ(before, L"old text");
    SysFreeString(before);

    // S_OK means only that the text was queued. The field changes in carry_out_requests(), which
    // is why the value is read again after it.
    EXPECT_EQ(value->SetValue(L"ZELK_abc"), S_OK);
    std::uint32_t id = toolkit_id(ui, a11y::Role::Entry, "Recipient:");
    EXPECT_EQ(carry_out_requests(), (std::vector<Request>{{Request::Kind::Type, id, "ZELK_abc"}}));
    EXPECT_EQ(ui.app.send_recipient, "ZELK_abc");
    BSTR after = nullptr;
    value->get_Value(&after);
    EXPECT_STREQ(after, L"ZELK_abc") << "read from the tree shown after the frame";
    SysFreeString(after);
}

TEST_F(UiaProvider, SelectOnATabOpensItsScreen)
{
    open(Tab::Send);
    Ref<IRawElementProviderFragment> tabs;
    {
        // The list of tabs is reached as the parent of one of its tabs, and the tab itself is not
        // needed after that.
        Ref<IRawElementProviderFragment> send(find(root.p, "Send"));
        send->Navigate(NavigateDirection_Parent, &tabs.p);
    }
    Ref<uia::ISelectionProvider> selection(
        pattern_of<uia::ISelectionProvider>(tabs.p, uia::SELECTION_PATTERN, uia::IID_SELECTION_PROVIDER));
    ASSERT_TRUE(selection.p);
    SAFEARRAY* chosen = nullptr;
    ASSERT_EQ(selection->GetSelection(&chosen), S_OK);
    // Exactly one tab is selected at a time. The check also covers the read of element 0 below.
    ASSERT_EQ(chosen->rgsabound[0].cElements, 1u);
    LONG first = 0;
    IUnknown* selected = nullptr;
    // Copying an interface pointer out of a SAFEARRAY adds a reference, so the copy is released
    // here and SafeArrayDestroy() releases the array's own.
    SafeArrayGetElement(chosen, &first, &selected);
    EXPECT_EQ(name_of(selected), "Send");
    selected->Release();
    SafeArrayDestroy(chosen);

    Ref<IRawElementProviderFragment> settings(find(root.p, "Settings"));
    // Where each tab is in the list, which a reader says as "6 of 6"; the list has no place.
    for (auto [element, place] : {std::pair{settings.p, 6}, std::pair{tabs.p, -1}}) {
        // Places count from 1, so Settings, the last of six tabs, is at 6. For the list itself the
        // property is empty, which int_property() turns into -1.
        EXPECT_EQ(int_property(element, uia::POSITION_IN_SET_PROPERTY), place) << name_of(element);
        EXPECT_EQ(int_property(element, uia::SIZE_OF_SET_PROPERTY), place < 0 ? -1 : 6) << name_of(element);
    }
    Ref<uia::ISelectionItemProvider> item(pattern_of<uia::ISelectionItemProvider>(
        settings.p, uia::SELECTION_ITEM_PATTERN, uia::IID_SELECTION_ITEM_PROVIDER));
    ASSERT_TRUE(item.p);
    // Starts as TRUE so that the check passes only if the call writes FALSE.
    BOOL is_selected = TRUE;
    item->get_IsSelected(&is_selected);
    EXPECT_FALSE(is_selected);
    EXPECT_EQ(item->Select(), S_OK);
    std::uint32_t id = toolkit_id(ui, a11y::Role::PageTab, "Settings");
    EXPECT_EQ(carry_out_requests(), (std::vector<Request>{{Request::Kind::Activate, id, {}}}));
    EXPECT_EQ(ui.app.current_tab, Tab::Settings);
    // The same provider, fetched before the click, now answers TRUE: it reads the node as it is in
    // the tree last shown, not as it was when the pattern was asked for.
    item->get_IsSelected(&is_selected);
    EXPECT_TRUE(is_selected);
}

TEST_F(UiaProvider, AnElementKeepsItsIdWhileItsNodeStaysAndIsNotAvailableOnceGone)
{
    open(Tab::Send);
    Ref<IRawElementProviderFragment> min(find(root.p, "Min"));
    Ref<IRawElementProviderFragment> again(find(root.p, "Min"));
    EXPECT_EQ(min.p, again.p) << "one provider for one node";
    Ref<IRawElementProviderFragment> normal(find(root.p, "Normal"));
    SAFEARRAY* id = nullptr;
    SAFEARRAY* other = nullptr;
    ASSERT_EQ(min->GetRuntimeId(&id), S_OK);
    ASSERT_EQ(normal->GetRuntimeId(&other), S_OK);
    // A runtime id is read here as two integers: element 0 is the marker that has UI Automation
    // put the window's own id in front, and element 1 tells this node from the others in the
    // window. Only element 1 can differ between two buttons.
    LONG at = 0;
    int append = 0, own = 0, other_own = 0;
    SafeArrayGetElement(id, &at, &append);
    at = 1;
    SafeArrayGetElement(id, &at, &own);
    SafeArrayGetElement(other, &at, &other_own);
    EXPECT_EQ(append, uia::APPEND_RUNTIME_ID);
    EXPECT_NE(own, other_own);
    SafeArrayDestroy(id);
    SafeArrayDestroy(other);

    // The pattern is fetched while the button is still there, as a reader may hold it across a
    // change of screen. The calls below then reach an object that outlives its node.
    Ref<uia::IInvokeProvider> invoke(pattern_of<uia::IInvokeProvider>(min.p, uia::INVOKE_PATTERN,
                                                                      uia::IID_INVOKE_PROVIDER));
    open(Tab::Overview);  // the Send screen's buttons are gone
    EXPECT_EQ(invoke->Invoke(), uia::ELEMENT_NOT_AVAILABLE);
    UiaRect rect{};
    EXPECT_EQ(min->get_BoundingRectangle(&rect), uia::ELEMENT_NOT_AVAILABLE);
    // The failed Invoke() must leave nothing queued, or a later frame would carry out a click on a
    // button that is no longer there.
    EXPECT_TRUE(reader::uia_take_requests(served).empty());
}

TEST_F(UiaProvider, TheRootFindsTheFocusAndTheElementAtAPoint)
{
    // The frames are run and shown by hand here because the tree has to be shown together with the
    // window's position.
    ui.app.current_tab = Tab::Send;
    ui.frame();
    ui.frame();
    // Neither is zero and the two differ, so an offset left out or put on the wrong axis changes
    // the result.
    constexpr float WINDOW_X = 100, WINDOW_Y = 50;  // where the window is on the screen
    reader::uia_show(served, tree_of(ui), WINDOW_X, WINDOW_Y);
    Ref<IRawElementProviderFragmentRoot> fragment_root(
        as<IRawElementProviderFragmentRoot>(root.p, __uuidof(IRawElementProviderFragmentRoot)));
    ASSERT_TRUE(fragment_root.p);

    // With no control of the screen focused, the keyboard is on the selected tab.
    Ref<IRawElementProviderFragment> focused;
    ASSERT_EQ(fragment_root->GetFocus(&focused.p), S_OK);
    ASSERT_TRUE(focused.p);
    EXPECT_EQ(name_of(focused.p), "Send");
    ui.press(ImGuiKey_Tab);
    // The tree is shown again after the key, since GetFocus() answers from the tree it was last
    // given and would still name the tab.
    reader::uia_show(served, tree_of(ui), WINDOW_X, WINDOW_Y);
    Ref<IRawElementProviderFragment> field;
    ASSERT_EQ(fragment_root->GetFocus(&field.p), S_OK);
    ASSERT_TRUE(field.p);
    EXPECT_EQ(name_of(field.p), "Recipient:") << "Tab moved the focus into the first field";

    const ui::DrawnItem* min = ui.find("Min");
    ASSERT_TRUE(min);
    // Drawn items are in the window's coordinates and a reader asks in the screen's. A button
    // drawn from x 10 to 50 has its centre at 30 and is asked for at 100 + 30 = 130.
    ImVec2 centre((min->min.x + min->max.x) / 2, (min->min.y + min->max.y) / 2);
    Ref<IRawElementProviderFragment> at;
    ASSERT_EQ(fragment_root->ElementProviderFromPoint(WINDOW_X + centre.x, WINDOW_Y + centre.y, &at.p), S_OK);
    ASSERT_TRUE(at.p);
    EXPECT_EQ(name_of(at.p), "Min");
    UiaRect rect{};
    ASSERT_EQ(at->get_BoundingRectangle(&rect), S_OK);
    // UiaRect holds doubles and the drawn item floats, so the value is brought back to float and
    // compared with the small tolerance of EXPECT_FLOAT_EQ.
    EXPECT_FLOAT_EQ(static_cast<float>(rect.left), WINDOW_X + min->min.x) << "in screen pixels";
    EXPECT_FLOAT_EQ(static_cast<float>(rect.top), WINDOW_Y + min->min.y);
    // A width is a difference of two positions, so the window's place drops out of it.
    EXPECT_FLOAT_EQ(static_cast<float>(rect.width), min->max.x - min->min.x);
}
