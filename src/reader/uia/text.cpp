#include "reader/uia/text.h"

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <utility>
#include <vector>

#include "reader/uia/objects.h"

namespace reader {
namespace {

using a11y::Node;
using a11y::NO_CARET;
using a11y::NO_NODE;
using a11y::Role;

// Our ranges answer this, so that a range handed back to us can be read.
constexpr GUID IID_OWN_RANGE = {0x7e6394b5, 0x399b, 0x4903, {0xaa, 0x4a, 0x88, 0x43, 0x53, 0xab, 0x57, 0x41}};

bool is_low_surrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
int length(const std::wstring& text) { return static_cast<int>(text.size()); }

// As the toolkit's field moves by word (Ctrl+Left and Ctrl+Right): a word starts after a
// blank or a separator, and a run of separators is a word of its own; "ZELK_abc" is one.
bool is_blank(wchar_t c) { return c == L' ' || c == L'\t' || c == 0x3000; }
bool is_separator(wchar_t c) { return c != 0 && std::wcschr(L",;(){}[]|\n\r.!", c); }
bool starts_word(const std::wstring& text, int at)
{
    wchar_t before = text[static_cast<std::size_t>(at - 1)], here = text[static_cast<std::size_t>(at)];
    bool blank_before = is_blank(before), separator_before = is_separator(before);
    bool blank_here = is_blank(here), separator_here = is_separator(here);
    return ((blank_before || separator_before) && !(separator_here || blank_here)) ||
           (separator_here && !separator_before);
}

// Whether a unit of `unit` starts (or the text ends) at `at`. A field is one line: its
// format, line, paragraph and page are all of it.
bool is_boundary(const std::wstring& text, int unit, int at)
{
    if (at <= 0 || at >= length(text)) return true;
    switch (unit) {
    case uia::UNIT_CHARACTER: return !is_low_surrogate(text[static_cast<std::size_t>(at)]);
    case uia::UNIT_WORD: return starts_word(text, at);
    default: return false;
    }
}
int next_boundary(const std::wstring& text, int unit, int at)
{
    do ++at;
    while (!is_boundary(text, unit, at));
    return at;
}
int previous_boundary(const std::wstring& text, int unit, int at)
{
    do --at;
    while (!is_boundary(text, unit, at));
    return at;
}

// Moves `at` over `count` boundaries (backward if negative), no further than the text's
// ends; how many it crossed, with the sign of `count`.
int move_by(const std::wstring& text, int unit, int& at, int count)
{
    int moved = 0;
    while (moved < count && at < length(text)) at = next_boundary(text, unit, at), ++moved;
    while (moved > count && at > 0) at = previous_boundary(text, unit, at), --moved;
    return moved;
}

// The caret and the selection count characters, UI Automation UTF-16 code units.
int units_at(const std::wstring& text, int characters)
{
    int at = 0;
    for (int i = 0; i < characters && at < length(text); ++i) at = next_boundary(text, uia::UNIT_CHARACTER, at);
    return at;
}
int characters_at(const std::wstring& text, int units)
{
    int characters = 0;
    for (int at = 0; at < units && at < length(text); ++characters) at = next_boundary(text, uia::UNIT_CHARACTER, at);
    return characters;
}

void put_bool(VARIANT* value, bool on)
{
    value->vt = VT_BOOL;
    value->boolVal = on ? VARIANT_TRUE : VARIANT_FALSE;
}

SAFEARRAY* array_of(VARTYPE type, const std::vector<void*>& items)
{
    const uia::Functions& ole = *uia::functions();
    SAFEARRAY* array = ole.SafeArrayCreateVector(type, 0, static_cast<ULONG>(items.size()));
    for (LONG i = 0; array && i < static_cast<LONG>(items.size()); ++i) {
        ole.SafeArrayPutElement(array, &i, items[static_cast<std::size_t>(i)]);  // a copy, or its own reference
    }
    return array;
}

// `answer` under the lock with the node of `key` in the tree shown, its index and its
// text in UTF-16 units; or that the element is gone.
template <typename Answer>
HRESULT with_node_of(Served& served, const std::string& key, Answer answer)
{
    Hold held(served);
    int at = served.tree.find(key);
    if (at == NO_NODE) return uia::ELEMENT_NOT_AVAILABLE;
    const Node& n = served.tree.nodes[static_cast<std::size_t>(at)];
    return answer(n, at, uia::wide(n.text));
}

// A stretch of a node's text. UI Automation calls it on threads of its own: the offsets,
// like the tree, are read and changed under the lock.
struct Range final : uia::ITextRangeProvider {
    Range(Served& shared, std::string node_key, int from, int to)
        : served(&shared), key(std::move(node_key)), start(from), end(to)
    {
    }

    std::atomic<ULONG> references{1};
    Served* const served;
    const std::string key;
    int start, end;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        return hand_out(this, iid == __uuidof(IUnknown) || iid == uia::IID_TEXT_RANGE_PROVIDER || iid == IID_OWN_RANGE,
                        out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return let_go(this); }

    HRESULT STDMETHODCALLTYPE Clone(ITextRangeProvider** range) override
    {
        *range = nullptr;
        return with_text([&](const Node&, int, const std::wstring&) {
            *range = new Range(*served, key, start, end);
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE Compare(ITextRangeProvider* other, BOOL* same) override
    {
        *same = FALSE;
        return with_other(other, [&](Range& range) {
            *same = range.key == key && range.start == start && range.end == end;
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE CompareEndpoints(int endpoint, ITextRangeProvider* target, int target_endpoint,
                                               int* order) override
    {
        *order = 0;
        return with_same_text(target, [&](Range& range) {
            int ours = endpoint_of(endpoint), theirs = range.endpoint_of(target_endpoint);
            *order = ours < theirs ? -1 : ours > theirs ? 1 : 0;
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE ExpandToEnclosingUnit(int unit) override
    {
        return with_text([&](const Node&, int, const std::wstring& text) {
            int n = length(text);
            if (unit == uia::UNIT_CHARACTER || unit == uia::UNIT_WORD) {
                // Nothing follows the end: a caret there reads as blank, as in any field.
                if (start < n && !is_boundary(text, unit, start)) start = previous_boundary(text, unit, start);
                end = start < n ? next_boundary(text, unit, start) : n;
            } else {
                start = 0, end = n;
            }
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE FindAttribute(int, VARIANT, BOOL, ITextRangeProvider** found) override
    {
        *found = nullptr;  // none found: every attribute is the same all along
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE FindText(BSTR, BOOL, BOOL, ITextRangeProvider** found) override
    {
        *found = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAttributeValue(int attribute, VARIANT* value) override;
    HRESULT STDMETHODCALLTYPE GetBoundingRectangles(SAFEARRAY** rectangles) override;
    HRESULT STDMETHODCALLTYPE GetEnclosingElement(IRawElementProviderSimple** element) override
    {
        *element = nullptr;
        return with_text([&](const Node&, int at, const std::wstring&) {
            *element = provider_of(element_at(*served, at));  // the element's reference is the caller's
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE GetText(int max_length, BSTR* text_out) override
    {
        *text_out = nullptr;
        return with_text([&](const Node&, int, const std::wstring& text) {
            int last = max_length < 0 ? end : std::min(end, start + max_length);
            // Never half of a character.
            if (last < end && !is_boundary(text, uia::UNIT_CHARACTER, last)) --last;
            std::wstring part = text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(last - start));
            *text_out = uia::functions()->SysAllocString(part.c_str());
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE Move(int unit, int count, int* moved) override;
    HRESULT STDMETHODCALLTYPE MoveEndpointByUnit(int endpoint, int unit, int count, int* moved) override
    {
        *moved = 0;
        return with_text([&](const Node&, int, const std::wstring& text) {
            int at = endpoint_of(endpoint);
            *moved = move_by(text, unit, at, count);
            set_endpoint(endpoint, at);
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE MoveEndpointByRange(int endpoint, ITextRangeProvider* target,
                                                  int target_endpoint) override
    {
        return with_same_text(target, [&](Range& range) {
            set_endpoint(endpoint, range.endpoint_of(target_endpoint));
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE Select() override;
    // A single selection: there is no second one to add or take away.
    HRESULT STDMETHODCALLTYPE AddToSelection() override { return uia::INVALID_OPERATION; }
    HRESULT STDMETHODCALLTYPE RemoveFromSelection() override { return uia::INVALID_OPERATION; }
    // A field's line scrolls with its caret, and the screen with the focus.
    HRESULT STDMETHODCALLTYPE ScrollIntoView(BOOL) override
    {
        return with_text([](const Node&, int, const std::wstring&) { return S_OK; });
    }
    HRESULT STDMETHODCALLTYPE GetChildren(SAFEARRAY** children) override
    {
        *children = nullptr;
        return with_text([&](const Node&, int, const std::wstring&) {
            *children = array_of(VT_UNKNOWN, {});  // no element within a text
            return *children ? S_OK : E_OUTOFMEMORY;
        });
    }

    int endpoint_of(int endpoint) const { return endpoint == uia::ENDPOINT_START ? start : end; }
    // An endpoint moved past the other takes the other with it.
    void set_endpoint(int endpoint, int at)
    {
        if (endpoint == uia::ENDPOINT_START) {
            start = at;
            end = std::max(end, at);
        } else {
            end = at;
            start = std::min(start, at);
        }
    }

    // `answer` under the lock with the node, its index and its text, the offsets first
    // clamped to that text; or that the element is gone.
    template <typename Answer>
    HRESULT with_text(Answer answer)
    {
        return with_node_of(*served, key, [&](const Node& n, int at, const std::wstring& text) {
            clamp_to(text);
            return answer(n, at, text);
        });
    }
    // After an edit that shortened the text, or split a character.
    void clamp_to(const std::wstring& text)
    {
        for (int* endpoint : {&start, &end}) {
            *endpoint = std::clamp(*endpoint, 0, length(text));
            if (!is_boundary(text, uia::UNIT_CHARACTER, *endpoint)) --*endpoint;
        }
    }
    // `answer` with `other` as one of our ranges, under the lock, this range's text read.
    template <typename Answer>
    HRESULT with_other(ITextRangeProvider* other, Answer answer)
    {
        void* found = nullptr;
        if (!other || other->QueryInterface(IID_OWN_RANGE, &found) != S_OK) return E_INVALIDARG;
        Range* range = static_cast<Range*>(found);
        HRESULT result = range->served != served ? E_INVALIDARG : with_text([&](const Node&, int, const std::wstring& text) {
            if (range->key == key) range->clamp_to(text);  // as its own calls would
            return answer(*range);
        });
        range->Release();
        return result;
    }
    // As with_other, for a range of this same text only.
    template <typename Answer>
    HRESULT with_same_text(ITextRangeProvider* other, Answer answer)
    {
        return with_other(other, [&](Range& range) { return range.key == key ? answer(range) : E_INVALIDARG; });
    }
};

HRESULT Range::GetAttributeValue(int attribute, VARIANT* value)
{
    value->vt = VT_EMPTY;
    return with_text([&](const Node& n, int, const std::wstring& text) {
        switch (attribute) {
        case uia::IS_READ_ONLY_ATTRIBUTE: put_bool(value, n.role != Role::Entry); break;
        case uia::CARET_POSITION_ATTRIBUTE: {
            // One line: the caret at its start or its end, or between.
            int caret = n.caret == NO_CARET ? -1 : units_at(text, n.caret);
            value->vt = VT_I4;
            value->lVal = caret == 0                ? uia::CARET_POSITION_BEGINNING_OF_LINE
                          : caret == length(text) ? uia::CARET_POSITION_END_OF_LINE
                                                  : uia::CARET_POSITION_UNKNOWN;
            break;
        }
        default:
            value->vt = VT_UNKNOWN;
            return uia::functions()->UiaGetReservedNotSupportedValue(&value->punkVal);
        }
        return S_OK;
    });
}

HRESULT Range::GetBoundingRectangles(SAFEARRAY** rectangles)
{
    *rectangles = nullptr;
    return with_text([&](const Node& n, int, const std::wstring&) {
        // The field's line: where each character is drawn is the toolkit's alone. Nothing
        // for a caret, or for what is out of view.
        std::vector<double> box;
        if (start < end && n.showing) box = {served->x + n.box.x, served->y + n.box.y, n.box.width, n.box.height};
        std::vector<void*> items;
        for (double& part : box) items.push_back(&part);
        *rectangles = array_of(VT_R8, items);
        return *rectangles ? S_OK : E_OUTOFMEMORY;
    });
}

HRESULT Range::Move(int unit, int count, int* moved)
{
    *moved = 0;
    return with_text([&](const Node&, int, const std::wstring& text) {
        // A caret moves; a range moves as a whole unit, starting at its unit's start.
        bool caret = start == end;
        int at = start;
        if (!caret && !is_boundary(text, unit, at)) at = previous_boundary(text, unit, at);
        *moved = move_by(text, unit, at, count);
        if (*moved == 0) return S_OK;
        start = at;
        end = caret || at == length(text) ? at : next_boundary(text, unit, at);
        return S_OK;
    });
}

HRESULT Range::Select()
{
    HRESULT result = with_node_of(*served, key, [&](const Node& n, int, const std::wstring& text) {
        if (n.role != Role::Entry) return uia::INVALID_OPERATION;  // a text is read, not selected
        int from = std::clamp(start, 0, length(text)), to = std::clamp(end, 0, length(text));
        a11y::Request request{a11y::Request::Kind::Select, n.toolkit_id, {}};
        request.start = characters_at(text, from);
        request.end = characters_at(text, to);
        served->requests.push_back(std::move(request));
        return S_OK;
    });
    // Outside the lock, which the window's thread takes for the request.
    if (result == S_OK && served->wake) served->wake();
    return result;
}

// A node's Text pattern: its ranges, of the text the tree shows now.
struct TextPattern final : uia::ITextProvider {
    TextPattern(Served& shared, std::string node_key) : served(&shared), key(std::move(node_key)) {}

    std::atomic<ULONG> references{1};
    Served* const served;
    const std::string key;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        return hand_out(this, iid == __uuidof(IUnknown) || iid == uia::IID_TEXT_PROVIDER, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return let_go(this); }

    // The selection, or the caret as an empty range; none where nothing is typed.
    HRESULT STDMETHODCALLTYPE GetSelection(SAFEARRAY** ranges) override
    {
        return ranges_of(ranges, [](const Node& n, const std::wstring& text, std::vector<std::pair<int, int>>& found) {
            if (n.caret == NO_CARET) return;
            if (n.selection_start != n.selection_end) {
                found.push_back({units_at(text, n.selection_start), units_at(text, n.selection_end)});
            } else {
                found.push_back({units_at(text, n.caret), units_at(text, n.caret)});
            }
        });
    }
    HRESULT STDMETHODCALLTYPE GetVisibleRanges(SAFEARRAY** ranges) override
    {
        return ranges_of(ranges, [](const Node& n, const std::wstring& text, std::vector<std::pair<int, int>>& found) {
            if (n.showing) found.push_back({0, length(text)});
        });
    }
    HRESULT STDMETHODCALLTYPE RangeFromChild(IRawElementProviderSimple*, uia::ITextRangeProvider** range) override
    {
        *range = nullptr;
        return with_node([](const Node&, const std::wstring&) { return E_INVALIDARG; });  // a text has no children
    }
    HRESULT STDMETHODCALLTYPE RangeFromPoint(uia::Point point, uia::ITextRangeProvider** range) override
    {
        *range = nullptr;
        return with_node([&](const Node& n, const std::wstring& text) {
            // The nearer end: where each character is drawn is the toolkit's alone.
            int at = point.x < served->x + n.box.x + n.box.width / 2 ? 0 : length(text);
            *range = new Range(*served, key, at, at);
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE get_DocumentRange(uia::ITextRangeProvider** range) override
    {
        *range = nullptr;
        return with_node([&](const Node&, const std::wstring& text) {
            *range = new Range(*served, key, 0, length(text));
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE get_SupportedTextSelection(int* supported) override
    {
        *supported = uia::TEXT_SELECTION_NONE;
        return with_node([&](const Node& n, const std::wstring&) {
            *supported = n.role == Role::Entry ? uia::TEXT_SELECTION_SINGLE : uia::TEXT_SELECTION_NONE;
            return S_OK;
        });
    }

    template <typename Answer>
    HRESULT with_node(Answer answer)
    {
        return with_node_of(*served, key, [&](const Node& n, int, const std::wstring& text) { return answer(n, text); });
    }
    template <typename Choose>
    HRESULT ranges_of(SAFEARRAY** ranges, Choose choose)
    {
        *ranges = nullptr;
        return with_node([&](const Node& n, const std::wstring& text) {
            std::vector<std::pair<int, int>> found;
            choose(n, text, found);
            std::vector<Range*> made;
            std::vector<void*> items;
            for (auto [from, to] : found) {
                made.push_back(new Range(*served, key, from, to));
                items.push_back(static_cast<IUnknown*>(made.back()));
            }
            *ranges = array_of(VT_UNKNOWN, items);
            for (Range* range : made) range->Release();  // the array holds its own
            return *ranges ? S_OK : E_OUTOFMEMORY;
        });
    }
};

}  // namespace

bool serves_text(Role role)
{
    return role == Role::Entry || role == Role::Label || role == Role::Heading || role == Role::Notification;
}

IUnknown* text_pattern(Served& served, const std::string& key) { return new TextPattern(served, key); }

}  // namespace reader
