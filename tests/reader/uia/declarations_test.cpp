// The UI Automation interfaces, identifiers and functions that the wallet declares itself,
// against the system's own headers where the MinGW-w64 release has them (12.0 and later):
// each method called through the system's declaration must reach the method of its
// name, as a method out of order would run another, with no error anywhere.
#include <cstddef>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "reader/uia/system.h"

// Older releases have no pattern interfaces, and their API header is not even C++.
#if __MINGW64_VERSION_MAJOR >= 12
#include <uiautomation.h>
#endif

#ifdef __IInvokeProvider_INTERFACE_DEFINED__

namespace {

// Each method records its name.
struct Recorder final : uia::IInvokeProvider, uia::IValueProvider, uia::ISelectionProvider, uia::ISelectionItemProvider {
    // The name of the last method reached, for all three recorders: the text and range recorders
    // write here through their references. The test empties it after each check, so a call that
    // records nothing is seen as an empty name and not as the call before it.
    std::string called;
    // The argument of the last RangeFromPoint, kept so that the test can tell whether a struct
    // passed by value arrived whole.
    uia::Point point{};
    // One override here serves all four bases, as each has IUnknown's methods with the same
    // signature. It answers S_OK but leaves the out pointer unwritten, so its result is not to be
    // used as an interface.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return record("QueryInterface"); }
    // No references are counted: AddRef and Release only record, and return 0. The recorders live
    // on the test's stack, so a Release must not delete anything.
    ULONG STDMETHODCALLTYPE AddRef() override { return record("AddRef"); }
    ULONG STDMETHODCALLTYPE Release() override { return record("Release"); }
    HRESULT STDMETHODCALLTYPE Invoke() override { return record("Invoke"); }
    HRESULT STDMETHODCALLTYPE SetValue(LPCWSTR) override { return record("SetValue"); }
    HRESULT STDMETHODCALLTYPE get_Value(BSTR*) override { return record("get_Value"); }
    HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL*) override { return record("get_IsReadOnly"); }
    HRESULT STDMETHODCALLTYPE GetSelection(SAFEARRAY**) override { return record("GetSelection"); }
    HRESULT STDMETHODCALLTYPE get_CanSelectMultiple(BOOL*) override { return record("get_CanSelectMultiple"); }
    HRESULT STDMETHODCALLTYPE get_IsSelectionRequired(BOOL*) override { return record("get_IsSelectionRequired"); }
    HRESULT STDMETHODCALLTYPE Select() override { return record("Select"); }
    HRESULT STDMETHODCALLTYPE AddToSelection() override { return record("AddToSelection"); }
    HRESULT STDMETHODCALLTYPE RemoveFromSelection() override { return record("RemoveFromSelection"); }
    HRESULT STDMETHODCALLTYPE get_IsSelected(BOOL*) override { return record("get_IsSelected"); }
    HRESULT STDMETHODCALLTYPE get_SelectionContainer(IRawElementProviderSimple**) override
    {
        return record("get_SelectionContainer");
    }
    // Where every recording method ends. It is not virtual, so it adds no slot to the method
    // tables under test. Its S_OK is 0, which also fits the ULONG that AddRef and Release return.
    HRESULT record(const char* name)
    {
        called = name;
        return S_OK;
    }
};

// The Text pattern's two interfaces, each a recorder of its own: the provider's
// GetSelection is not the selection pattern's.
struct TextRecorder final : uia::ITextProvider {
    // The shared recorder, not owned: it must outlive this object, so the test declares it first.
    Recorder& to;
    explicit TextRecorder(Recorder& recorder) : to(recorder) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return to.record("QueryInterface"); }
    ULONG STDMETHODCALLTYPE AddRef() override { return to.record("AddRef"); }
    ULONG STDMETHODCALLTYPE Release() override { return to.record("Release"); }
    HRESULT STDMETHODCALLTYPE GetSelection(SAFEARRAY**) override { return to.record("GetSelection"); }
    HRESULT STDMETHODCALLTYPE GetVisibleRanges(SAFEARRAY**) override { return to.record("GetVisibleRanges"); }
    HRESULT STDMETHODCALLTYPE RangeFromChild(IRawElementProviderSimple*, uia::ITextRangeProvider**) override
    {
        return to.record("RangeFromChild");
    }
    HRESULT STDMETHODCALLTYPE RangeFromPoint(uia::Point point, uia::ITextRangeProvider**) override
    {
        // Stored as received. Were the struct laid out or passed differently by the two
        // declarations, other numbers would land here though the right method was reached.
        to.point = point;
        return to.record("RangeFromPoint");
    }
    HRESULT STDMETHODCALLTYPE get_DocumentRange(uia::ITextRangeProvider**) override
    {
        return to.record("get_DocumentRange");
    }
    HRESULT STDMETHODCALLTYPE get_SupportedTextSelection(int*) override
    {
        return to.record("get_SupportedTextSelection");
    }
};
// The order of the overrides below does not matter: the method table follows the order in which
// uia::ITextRangeProvider declares its methods, and that declaration is what the test checks.
// Names may be the same as another interface's, as Select is, since each interface is called
// through a pointer of its own.
struct RangeRecorder final : uia::ITextRangeProvider {
    Recorder& to;
    explicit RangeRecorder(Recorder& recorder) : to(recorder) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return to.record("QueryInterface"); }
    ULONG STDMETHODCALLTYPE AddRef() override { return to.record("AddRef"); }
    ULONG STDMETHODCALLTYPE Release() override { return to.record("Release"); }
    HRESULT STDMETHODCALLTYPE Clone(uia::ITextRangeProvider**) override { return to.record("Clone"); }
    HRESULT STDMETHODCALLTYPE Compare(uia::ITextRangeProvider*, BOOL*) override { return to.record("Compare"); }
    // The endpoints are plain ints here where the system's declaration has an enum; the two pass
    // alike as long as they have the same size.
    HRESULT STDMETHODCALLTYPE CompareEndpoints(int, uia::ITextRangeProvider*, int, int*) override
    {
        return to.record("CompareEndpoints");
    }
    HRESULT STDMETHODCALLTYPE ExpandToEnclosingUnit(int) override { return to.record("ExpandToEnclosingUnit"); }
    // The VARIANT goes by value. With 32-bit stdcall the callee takes the arguments off the stack,
    // so both declarations must agree on the size of each, not only on the method's place.
    HRESULT STDMETHODCALLTYPE FindAttribute(int, VARIANT, BOOL, uia::ITextRangeProvider**) override
    {
        return to.record("FindAttribute");
    }
    HRESULT STDMETHODCALLTYPE FindText(BSTR, BOOL, BOOL, uia::ITextRangeProvider**) override
    {
        return to.record("FindText");
    }
    HRESULT STDMETHODCALLTYPE GetAttributeValue(int, VARIANT*) override { return to.record("GetAttributeValue"); }
    HRESULT STDMETHODCALLTYPE GetBoundingRectangles(SAFEARRAY**) override
    {
        return to.record("GetBoundingRectangles");
    }
    HRESULT STDMETHODCALLTYPE GetEnclosingElement(IRawElementProviderSimple**) override
    {
        return to.record("GetEnclosingElement");
    }
    HRESULT STDMETHODCALLTYPE GetText(int, BSTR*) override { return to.record("GetText"); }
    HRESULT STDMETHODCALLTYPE Move(int, int, int*) override { return to.record("Move"); }
    HRESULT STDMETHODCALLTYPE MoveEndpointByUnit(int, int, int, int*) override
    {
        return to.record("MoveEndpointByUnit");
    }
    HRESULT STDMETHODCALLTYPE MoveEndpointByRange(int, uia::ITextRangeProvider*, int) override
    {
        return to.record("MoveEndpointByRange");
    }
    HRESULT STDMETHODCALLTYPE Select() override { return to.record("Select"); }
    HRESULT STDMETHODCALLTYPE AddToSelection() override { return to.record("AddToSelection"); }
    HRESULT STDMETHODCALLTYPE RemoveFromSelection() override { return to.record("RemoveFromSelection"); }
    HRESULT STDMETHODCALLTYPE ScrollIntoView(BOOL) override { return to.record("ScrollIntoView"); }
    HRESULT STDMETHODCALLTYPE GetChildren(SAFEARRAY**) override { return to.record("GetChildren"); }
};

// The system's view of one of the recorder's interfaces.
template <typename System, typename Ours>
System* seen_as(Ours* ours)
{
    // The system's interface and ours are unrelated types to the compiler, so only a
    // reinterpret_cast joins them, and it leaves the address as it is. A call then picks its slot
    // by the system's declaration, from a table laid out by ours. The pointer given must already
    // be to the exact interface, as nothing is adjusted here.
    return reinterpret_cast<System*>(ours);
}

// Two function types of the same shape: as many parameters, each of the same size (an
// enum of the system's is an int here), and the same calling convention.
template <typename R1, typename... A1, typename R2, typename... A2>
constexpr bool same_shape(R1(WINAPI*)(A1...), R2(WINAPI*)(A2...))
{
    // The expansion below walks both parameter lists in step and does not compile for lists of
    // different lengths. Answering false first lets the static_assert fail with its own message
    // instead.
    if constexpr (sizeof...(A1) != sizeof...(A2)) {
        return false;
    } else {
        // Sizes are compared, not types: an enum against an int is 4 against 4 and passes, while
        // an int against a pointer is 4 against 8 on 64-bit Windows and fails. With no parameters
        // the fold is true, and the result's size alone decides.
        return sizeof(R1) == sizeof(R2) && ((sizeof(A1) == sizeof(A2)) && ...);
    }
}

}  // namespace

// Each call goes through the system's type and must leave the same name in the recorder. Were
// GetSelection and get_CanSelectMultiple swapped in our ISelectionProvider, for example, the
// system's GetSelection would take the first slot after IUnknown's three and record
// "get_CanSelectMultiple".
TEST(UiaDeclarations, EachMethodIsReachedThroughTheSystemsDeclarationOfIt)
{
    Recorder recorder;
    // Compares and then empties the record for the next call. EXPECT rather than ASSERT lets the
    // test go on, so one run lists every method out of place.
    auto expect = [&](const char* name) {
        EXPECT_EQ(recorder.called, name);
        recorder.called.clear();
    };
    // Arguments to fill the calls. The recorders neither read nor write through them, so these
    // stay null and there is nothing to free at the end.
    BSTR text_value = nullptr;
    BOOL flag = FALSE;
    SAFEARRAY* array = nullptr;
    IRawElementProviderSimple* element = nullptr;

    // The static_cast comes first because the recorder holds four interface parts, each with its
    // own method table; it moves the pointer to the part wanted. Without it, every view would
    // start at the first part, IInvokeProvider's.
    auto* invoke = seen_as<::IInvokeProvider>(static_cast<uia::IInvokeProvider*>(&recorder));
    // The comma finishes the call before the check runs, and keeps the two on one line.
    invoke->Invoke(), expect("Invoke");
    // AddRef sits in IUnknown's part of the table, ahead of Invoke, so this shows that our
    // interface starts with the same base methods.
    invoke->AddRef(), expect("AddRef");

    auto* value = seen_as<::IValueProvider>(static_cast<uia::IValueProvider*>(&recorder));
    value->SetValue(L"x"), expect("SetValue");
    value->get_Value(&text_value), expect("get_Value");
    value->get_IsReadOnly(&flag), expect("get_IsReadOnly");

    auto* selection = seen_as<::ISelectionProvider>(static_cast<uia::ISelectionProvider*>(&recorder));
    selection->GetSelection(&array), expect("GetSelection");
    selection->get_CanSelectMultiple(&flag), expect("get_CanSelectMultiple");
    selection->get_IsSelectionRequired(&flag), expect("get_IsSelectionRequired");

    auto* item = seen_as<::ISelectionItemProvider>(static_cast<uia::ISelectionItemProvider*>(&recorder));
    item->Select(), expect("Select");
    item->AddToSelection(), expect("AddToSelection");
    item->RemoveFromSelection(), expect("RemoveFromSelection");
    item->get_IsSelected(&flag), expect("get_IsSelected");
    item->get_SelectionContainer(&element), expect("get_SelectionContainer");
    item->Release(), expect("Release");

    TextRecorder text_recorder(recorder);
    auto* text = seen_as<::ITextProvider>(static_cast<uia::ITextProvider*>(&text_recorder));
    ::ITextRangeProvider* range = nullptr;
    // The system's enum, whose address our method takes as an int pointer. The sizes asserted
    // equal further down are what make that fit.
    SupportedTextSelection supported{};
    text->GetSelection(&array), expect("GetSelection");
    text->GetVisibleRanges(&array), expect("GetVisibleRanges");
    text->RangeFromChild(element, &range), expect("RangeFromChild");
    // Both numbers are exact in binary, so they can be compared with EXPECT_EQ. They differ in
    // size and sign, so swapped or shifted coordinates would show.
    text->RangeFromPoint(UiaPoint{12.5, -3.25}, &range), expect("RangeFromPoint");
    EXPECT_EQ(recorder.point.x, 12.5) << "the point passed as the system passes it";
    EXPECT_EQ(recorder.point.y, -3.25);
    text->get_DocumentRange(&range), expect("get_DocumentRange");
    text->get_SupportedTextSelection(&supported), expect("get_SupportedTextSelection");
    text->Release(), expect("Release");

    RangeRecorder range_recorder(recorder);
    auto* ranges = seen_as<::ITextRangeProvider>(static_cast<uia::ITextRangeProvider*>(&range_recorder));
    int number = 0;
    // Zeroed, which makes it VT_EMPTY: it holds nothing that would need clearing.
    VARIANT attribute{};
    ranges->Clone(&range), expect("Clone");
    // The range stands in for the other range too, as any pointer of the system's type will do:
    // the recorder does not look at it.
    ranges->Compare(ranges, &flag), expect("Compare");
    ranges->CompareEndpoints(TextPatternRangeEndpoint_Start, ranges, TextPatternRangeEndpoint_End, &number),
        expect("CompareEndpoints");
    ranges->ExpandToEnclosingUnit(TextUnit_Word), expect("ExpandToEnclosingUnit");
    ranges->FindAttribute(0, attribute, FALSE, &range), expect("FindAttribute");
    ranges->FindText(text_value, FALSE, FALSE, &range), expect("FindText");
    ranges->GetAttributeValue(0, &attribute), expect("GetAttributeValue");
    ranges->GetBoundingRectangles(&array), expect("GetBoundingRectangles");
    ranges->GetEnclosingElement(&element), expect("GetEnclosingElement");
    ranges->GetText(-1, &text_value), expect("GetText");
    ranges->Move(TextUnit_Character, 1, &number), expect("Move");
    ranges->MoveEndpointByUnit(TextPatternRangeEndpoint_End, TextUnit_Character, 1, &number),
        expect("MoveEndpointByUnit");
    ranges->MoveEndpointByRange(TextPatternRangeEndpoint_End, ranges, TextPatternRangeEndpoint_Start),
        expect("MoveEndpointByRange");
    ranges->Select(), expect("Select");
    ranges->AddToSelection(), expect("AddToSelection");
    ranges->RemoveFromSelection(), expect("RemoveFromSelection");
    ranges->ScrollIntoView(TRUE), expect("ScrollIntoView");
    ranges->GetChildren(&array), expect("GetChildren");
    ranges->AddRef(), expect("AddRef");
}

// COM clients ask QueryInterface for an interface by its identifier, so a provider that knew it by
// another would seem not to have it. Right methods in the right order would not help then.
TEST(UiaDeclarations, InterfaceIdsAreTheSystems)
{
    EXPECT_EQ(uia::IID_INVOKE_PROVIDER, __uuidof(::IInvokeProvider));
    EXPECT_EQ(uia::IID_VALUE_PROVIDER, __uuidof(::IValueProvider));
    EXPECT_EQ(uia::IID_SELECTION_PROVIDER, __uuidof(::ISelectionProvider));
    EXPECT_EQ(uia::IID_SELECTION_ITEM_PROVIDER, __uuidof(::ISelectionItemProvider));
    EXPECT_EQ(uia::IID_TEXT_PROVIDER, __uuidof(::ITextProvider));
    EXPECT_EQ(uia::IID_TEXT_RANGE_PROVIDER, __uuidof(::ITextRangeProvider));
}

// The identifiers, each the system's, and the functions of the shape the system gives them.
static_assert(uia::INVOKE_PATTERN == UIA_InvokePatternId && uia::SELECTION_PATTERN == UIA_SelectionPatternId &&
              uia::VALUE_PATTERN == UIA_ValuePatternId && uia::SELECTION_ITEM_PATTERN == UIA_SelectionItemPatternId &&
              uia::TEXT_PATTERN == UIA_TextPatternId);
// Clients ask for a property by number alone, so a wrong one would answer for another property. As
// with the other asserts here, a mismatch stops the build before any test runs.
static_assert(uia::BOUNDING_RECTANGLE_PROPERTY == UIA_BoundingRectanglePropertyId &&
              uia::CONTROL_TYPE_PROPERTY == UIA_ControlTypePropertyId && uia::NAME_PROPERTY == UIA_NamePropertyId &&
              uia::HAS_KEYBOARD_FOCUS_PROPERTY == UIA_HasKeyboardFocusPropertyId &&
              uia::IS_KEYBOARD_FOCUSABLE_PROPERTY == UIA_IsKeyboardFocusablePropertyId &&
              uia::IS_ENABLED_PROPERTY == UIA_IsEnabledPropertyId &&
              uia::AUTOMATION_ID_PROPERTY == UIA_AutomationIdPropertyId &&
              uia::HELP_TEXT_PROPERTY == UIA_HelpTextPropertyId &&
              uia::LABELED_BY_PROPERTY == UIA_LabeledByPropertyId &&
              uia::IS_OFFSCREEN_PROPERTY == UIA_IsOffscreenPropertyId &&
              uia::VALUE_VALUE_PROPERTY == UIA_ValueValuePropertyId &&
              uia::SELECTION_ITEM_IS_SELECTED_PROPERTY == UIA_SelectionItemIsSelectedPropertyId &&
              uia::LIVE_SETTING_PROPERTY == UIA_LiveSettingPropertyId &&
              uia::FULL_DESCRIPTION_PROPERTY == UIA_FullDescriptionPropertyId &&
              uia::HEADING_LEVEL_PROPERTY == UIA_HeadingLevelPropertyId);
// An event is likewise raised by its number, and a wrong one would announce something else to the
// listeners.
static_assert(uia::STRUCTURE_CHANGED_EVENT == UIA_StructureChangedEventId &&
              uia::FOCUS_CHANGED_EVENT == UIA_AutomationFocusChangedEventId &&
              uia::ELEMENT_SELECTED_EVENT == UIA_SelectionItem_ElementSelectedEventId &&
              uia::LIVE_REGION_CHANGED_EVENT == UIA_LiveRegionChangedEventId &&
              uia::TEXT_SELECTION_CHANGED_EVENT == UIA_Text_TextSelectionChangedEventId &&
              uia::TEXT_CHANGED_EVENT == UIA_Text_TextChangedEventId);
// Brings the system's three enum types used below to int, the type our declarations pass them as.
// It is constexpr so that static_assert can use it.
template <typename Enum>
constexpr int as_int(Enum value)
{
    return static_cast<int>(value);
}
// The values must match because they cross the interface as bare ints. The two sizes at the end
// matter as well: a unit is passed as an int, and get_SupportedTextSelection writes one through a
// pointer to the system's enum.
static_assert(uia::UNIT_CHARACTER == as_int(TextUnit_Character) && uia::UNIT_FORMAT == as_int(TextUnit_Format) &&
              uia::UNIT_WORD == as_int(TextUnit_Word) && uia::UNIT_LINE == as_int(TextUnit_Line) &&
              uia::UNIT_PARAGRAPH == as_int(TextUnit_Paragraph) && uia::UNIT_PAGE == as_int(TextUnit_Page) &&
              uia::UNIT_DOCUMENT == as_int(TextUnit_Document) &&
              uia::ENDPOINT_START == as_int(TextPatternRangeEndpoint_Start) &&
              uia::ENDPOINT_END == as_int(TextPatternRangeEndpoint_End) &&
              uia::TEXT_SELECTION_NONE == as_int(SupportedTextSelection_None) &&
              uia::TEXT_SELECTION_SINGLE == as_int(SupportedTextSelection_Single) &&
              sizeof(TextUnit) == sizeof(int) && sizeof(SupportedTextSelection) == sizeof(int));
// The system's point is two doubles: 16 bytes, with y at 8. Equal size and an equal offset of y
// leave x the first 8 bytes in both.
static_assert(sizeof(uia::Point) == sizeof(UiaPoint) && offsetof(uia::Point, y) == offsetof(UiaPoint, y));
// Failure codes have the top bit set, so they are negative as an HRESULT, while a hexadecimal
// literal of that size is unsigned. The cast compares them as the signed values that methods
// return.
static_assert(uia::INVALID_OPERATION == static_cast<HRESULT>(UIA_E_INVALIDOPERATION) &&
              uia::ELEMENT_NOT_AVAILABLE == static_cast<HRESULT>(UIA_E_ELEMENTNOTAVAILABLE));
static_assert(uia::BUTTON_CONTROL == UIA_ButtonControlTypeId && uia::EDIT_CONTROL == UIA_EditControlTypeId &&
              uia::STATUS_BAR_CONTROL == UIA_StatusBarControlTypeId && uia::TAB_CONTROL == UIA_TabControlTypeId &&
              uia::TAB_ITEM_CONTROL == UIA_TabItemControlTypeId && uia::TEXT_CONTROL == UIA_TextControlTypeId &&
              uia::WINDOW_CONTROL == UIA_WindowControlTypeId && uia::PANE_CONTROL == UIA_PaneControlTypeId);
// HeadingLevel1, the text attributes' ids and CaretPosition are in no MinGW-w64 header yet.
static_assert(uia::LIVE_POLITE == static_cast<int>(Polite) &&
              uia::CHILDREN_INVALIDATED == static_cast<int>(StructureChangeType_ChildrenInvalidated) &&
              uia::ROOT_OBJECT_ID == UiaRootObjectId && uia::APPEND_RUNTIME_ID == UiaAppendRuntimeId);
// Takes three arguments because the function lists hand over three, but uses only the name: for
// our pointer, for the system's function and for the message. Only the types of the two pointers
// count, and neither is called.
#define ZELK_UIA_SHAPE(name, result, parameters) \
    static_assert(same_shape(uia::Functions{}.name, &::name), #name " is declared as the system declares it");
// The list applies the macro to each of its functions, so one added to the list is checked here
// with no change to this test.
ZELK_UIA_FUNCTIONS(ZELK_UIA_SHAPE)
ZELK_OLE_FUNCTIONS(ZELK_UIA_SHAPE)
#undef ZELK_UIA_SHAPE

#else

TEST(UiaDeclarations, AgainstTheSystemsHeaders)
{
    // Skipped rather than passed, so that the report shows nothing was compared. The choice rests
    // on the macro that the header defines along with IInvokeProvider, not on the version number
    // alone.
    GTEST_SKIP() << "this MinGW-w64's headers have no UI Automation pattern interfaces to check against "
                    "(12.0 and later have)";
}

#endif
