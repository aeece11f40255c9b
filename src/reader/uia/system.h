#pragma once

// What the wallet uses of UI Automation beyond the provider interfaces every MinGW-w64
// has (Simple, Fragment, FragmentRoot): the pattern interfaces, the identifiers and the
// functions of UIAutomationCore.dll, declared here once. Older MinGW-w64 releases have
// none of them and no import library, so the functions are looked up at run time, and
// the program imports nothing new. Each declaration is checked against the system's own
// headers where they have it (tests/reader/uia/declarations_test.cpp): a method out of
// order would call another method, with no error anywhere.

#include <string>

#include <windows.h>
#include <ole2.h>
#include <uiautomationcore.h>

#include "platform/wide_text_windows.h"

namespace uia {

// Patterns, properties, events and control types, as UI Automation numbers them.
enum : int {
    INVOKE_PATTERN = 10000,
    SELECTION_PATTERN = 10001,
    VALUE_PATTERN = 10002,
    SELECTION_ITEM_PATTERN = 10010,
    TEXT_PATTERN = 10014,

    BOUNDING_RECTANGLE_PROPERTY = 30001,
    CONTROL_TYPE_PROPERTY = 30003,
    NAME_PROPERTY = 30005,
    HAS_KEYBOARD_FOCUS_PROPERTY = 30008,
    IS_KEYBOARD_FOCUSABLE_PROPERTY = 30009,
    IS_ENABLED_PROPERTY = 30010,
    AUTOMATION_ID_PROPERTY = 30011,
    HELP_TEXT_PROPERTY = 30013,
    LABELED_BY_PROPERTY = 30018,
    IS_OFFSCREEN_PROPERTY = 30022,
    VALUE_VALUE_PROPERTY = 30045,
    SELECTION_ITEM_IS_SELECTED_PROPERTY = 30079,
    LIVE_SETTING_PROPERTY = 30135,
    POSITION_IN_SET_PROPERTY = 30152,
    SIZE_OF_SET_PROPERTY = 30153,
    FULL_DESCRIPTION_PROPERTY = 30159,
    HEADING_LEVEL_PROPERTY = 30173,

    STRUCTURE_CHANGED_EVENT = 20002,
    FOCUS_CHANGED_EVENT = 20005,
    ELEMENT_SELECTED_EVENT = 20012,
    LIVE_REGION_CHANGED_EVENT = 20024,
    TEXT_SELECTION_CHANGED_EVENT = 20014,
    TEXT_CHANGED_EVENT = 20015,

    IS_READ_ONLY_ATTRIBUTE = 40015,
    CARET_POSITION_ATTRIBUTE = 40038,

    BUTTON_CONTROL = 50000,
    EDIT_CONTROL = 50004,
    IMAGE_CONTROL = 50006,
    STATUS_BAR_CONTROL = 50017,
    TAB_CONTROL = 50018,
    TAB_ITEM_CONTROL = 50019,
    TEXT_CONTROL = 50020,
    WINDOW_CONTROL = 50032,
    PANE_CONTROL = 50033,

    ROOT_OBJECT_ID = -25,   // UiaRootObjectId: WM_GETOBJECT's question for the root
    APPEND_RUNTIME_ID = 3,  // UiaAppendRuntimeId: a runtime id's first part, for an id below a window's

    HEADING_LEVEL_1 = 80051,  // HeadingLevel1; levels 2 to 9 follow it
    LIVE_POLITE = 1,          // LiveSetting's Polite
    CHILDREN_INVALIDATED = 2,  // StructureChangeType's ChildrenInvalidated

    // TextUnit
    UNIT_CHARACTER = 0,
    UNIT_FORMAT = 1,
    UNIT_WORD = 2,
    UNIT_LINE = 3,
    UNIT_PARAGRAPH = 4,
    UNIT_PAGE = 5,
    UNIT_DOCUMENT = 6,
    // TextPatternRangeEndpoint
    ENDPOINT_START = 0,
    ENDPOINT_END = 1,
    // SupportedTextSelection
    TEXT_SELECTION_NONE = 0,
    TEXT_SELECTION_SINGLE = 1,
    // CaretPosition
    CARET_POSITION_UNKNOWN = 0,
    CARET_POSITION_END_OF_LINE = 1,
    CARET_POSITION_BEGINNING_OF_LINE = 2,
};
inline constexpr HRESULT ELEMENT_NOT_AVAILABLE = static_cast<HRESULT>(0x80040201);  // UIA_E_ELEMENTNOTAVAILABLE
inline constexpr HRESULT INVALID_OPERATION = static_cast<HRESULT>(0x80131509);      // UIA_E_INVALIDOPERATION

// A point on the screen (UiaPoint), which older releases do not declare.
struct Point {
    double x, y;
};

// The pattern interfaces, their methods in the system's order.
struct IInvokeProvider : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke() = 0;
};
struct IValueProvider : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetValue(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Value(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* read_only) = 0;
};
struct ISelectionProvider : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetSelection(SAFEARRAY** selection) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CanSelectMultiple(BOOL* multiple) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsSelectionRequired(BOOL* required) = 0;
};
struct ISelectionItemProvider : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Select() = 0;
    virtual HRESULT STDMETHODCALLTYPE AddToSelection() = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveFromSelection() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsSelected(BOOL* selected) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SelectionContainer(IRawElementProviderSimple** container) = 0;
};
// The Text pattern: the provider, and the ranges it hands out. The enumerations of the
// system's declarations (TextUnit, TextPatternRangeEndpoint, SupportedTextSelection)
// are ints here, of the same size.
struct ITextRangeProvider;
struct ITextProvider : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetSelection(SAFEARRAY** ranges) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVisibleRanges(SAFEARRAY** ranges) = 0;
    virtual HRESULT STDMETHODCALLTYPE RangeFromChild(IRawElementProviderSimple* child, ITextRangeProvider** range) = 0;
    virtual HRESULT STDMETHODCALLTYPE RangeFromPoint(Point point, ITextRangeProvider** range) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DocumentRange(ITextRangeProvider** range) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SupportedTextSelection(int* supported) = 0;
};
struct ITextRangeProvider : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Clone(ITextRangeProvider** range) = 0;
    virtual HRESULT STDMETHODCALLTYPE Compare(ITextRangeProvider* range, BOOL* same) = 0;
    virtual HRESULT STDMETHODCALLTYPE CompareEndpoints(int endpoint, ITextRangeProvider* target, int target_endpoint,
                                                       int* order) = 0;
    virtual HRESULT STDMETHODCALLTYPE ExpandToEnclosingUnit(int unit) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindAttribute(int attribute, VARIANT value, BOOL backward,
                                                    ITextRangeProvider** found) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindText(BSTR text, BOOL backward, BOOL ignore_case,
                                               ITextRangeProvider** found) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAttributeValue(int attribute, VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBoundingRectangles(SAFEARRAY** rectangles) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetEnclosingElement(IRawElementProviderSimple** element) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetText(int max_length, BSTR* text) = 0;
    virtual HRESULT STDMETHODCALLTYPE Move(int unit, int count, int* moved) = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveEndpointByUnit(int endpoint, int unit, int count, int* moved) = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveEndpointByRange(int endpoint, ITextRangeProvider* target,
                                                          int target_endpoint) = 0;
    virtual HRESULT STDMETHODCALLTYPE Select() = 0;
    virtual HRESULT STDMETHODCALLTYPE AddToSelection() = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveFromSelection() = 0;
    virtual HRESULT STDMETHODCALLTYPE ScrollIntoView(BOOL align_to_top) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetChildren(SAFEARRAY** children) = 0;
};

inline constexpr GUID IID_INVOKE_PROVIDER = {0x54fcb24b, 0xe18e, 0x47a2, {0xb4, 0xd3, 0xec, 0xcb, 0xe7, 0x75, 0x99, 0xa2}};
inline constexpr GUID IID_VALUE_PROVIDER = {0xc7935180, 0x6fb3, 0x4201, {0xb1, 0x74, 0x7d, 0xf7, 0x3a, 0xdb, 0xf6, 0x4a}};
inline constexpr GUID IID_SELECTION_PROVIDER = {0xfb8b03af, 0x3bdf, 0x48d4, {0xbd, 0x36, 0x1a, 0x65, 0x79, 0x3b, 0xe1, 0x68}};
inline constexpr GUID IID_SELECTION_ITEM_PROVIDER = {0x2acad808, 0xb2d4, 0x452d, {0xa4, 0x07, 0x91, 0xff, 0x1a, 0xd1, 0x67, 0xb2}};
inline constexpr GUID IID_TEXT_PROVIDER = {0x3589c92c, 0x63f3, 0x4367, {0x99, 0xbb, 0xad, 0xa6, 0x53, 0xb7, 0x7c, 0xf2}};
inline constexpr GUID IID_TEXT_RANGE_PROVIDER = {0x5347ad7b, 0xc355, 0x46f8, {0xaf, 0xf5, 0x90, 0x90, 0x33, 0x58, 0x2f, 0x63}};
// The Name property's identifier, which UiaLookupId turns into NAME_PROPERTY.
inline constexpr GUID NAME_PROPERTY_GUID = {0xc3a6921b, 0x4a99, 0x44f1, {0xbc, 0xa6, 0x61, 0x18, 0x70, 0x52, 0xc4, 0x31}};

// The functions of UIAutomationCore.dll the provider calls, and those of OleAut32.dll
// for the values it hands out: both loaded only once a client asks, so that a wallet
// that is never read loads neither, nor the COM libraries they bring.
#define ZELK_UIA_FUNCTIONS(X)                                                                             \
    X(UiaReturnRawElementProvider, LRESULT, (HWND, WPARAM, LPARAM, IRawElementProviderSimple*))          \
    X(UiaHostProviderFromHwnd, HRESULT, (HWND, IRawElementProviderSimple**))                             \
    X(UiaRaiseAutomationEvent, HRESULT, (IRawElementProviderSimple*, EVENTID))                           \
    X(UiaRaiseAutomationPropertyChangedEvent, HRESULT, (IRawElementProviderSimple*, PROPERTYID, VARIANT, \
                                                        VARIANT))                                        \
    X(UiaRaiseStructureChangedEvent, HRESULT, (IRawElementProviderSimple*, int, int*, int))              \
    X(UiaClientsAreListening, BOOL, ())                                                                  \
    X(UiaLookupId, int, (int, const GUID*))                                                              \
    X(UiaDisconnectProvider, HRESULT, (IRawElementProviderSimple*))                                      \
    X(UiaGetReservedNotSupportedValue, HRESULT, (IUnknown**))
#define ZELK_OLE_FUNCTIONS(X)                                            \
    X(SysAllocString, BSTR, (const OLECHAR*))                            \
    X(VariantClear, HRESULT, (VARIANT*))                                 \
    X(SafeArrayCreateVector, SAFEARRAY*, (VARTYPE, LONG, ULONG))         \
    X(SafeArrayPutElement, HRESULT, (SAFEARRAY*, LONG*, void*))

struct Functions {
#define ZELK_UIA_MEMBER(name, result, parameters) result(WINAPI* name) parameters = nullptr;
    ZELK_UIA_FUNCTIONS(ZELK_UIA_MEMBER)
    ZELK_OLE_FUNCTIONS(ZELK_UIA_MEMBER)
#undef ZELK_UIA_MEMBER
};

// The two libraries from the system's folder, loaded by the first call and kept; null
// if a library or a function is missing.
const Functions* functions();

// Whether a screen reader has told the system it runs (SPI_GETSCREENREADER).
bool screen_reader_running();

// The wallet's UTF-8 as UI Automation's UTF-16, and back.
using platform::narrow;
using platform::wide;

}  // namespace uia
