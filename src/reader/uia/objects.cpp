/*
 * Answers UI Automation's questions about the window from the tree kept in `Served`, and turns
 * what a reader does into requests for the window. UI Automation gets the root from `uia_root` and
 * reaches other nodes from there by navigation, a point, the focus or the selection; an `Element`
 * is made when first needed and kept in `served.elements` under its node's key, so a node keeps
 * its object and runtime id from one tree to the next. An `Element` stores that key and no node,
 * so each answer drawn from the tree takes the lock and looks the key up again. Requests gather
 * under the same lock until `uia_take_requests` takes them.
 */
#include "reader/uia/objects.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <utility>

#include "reader/uia/text.h"

namespace reader {
namespace {

using a11y::Node;
using a11y::NO_NODE;
using a11y::Role;

// The string is allocated here and belongs to the VARIANT: whoever ends up with it frees it with
// VariantClear, as `uia_show` does for the values of its events.
void put_string(VARIANT* value, const std::string& text)
{
    value->vt = VT_BSTR;
    value->bstrVal = uia::functions()->SysAllocString(uia::wide(text).c_str());
}

void put_bool(VARIANT* value, bool on)
{
    value->vt = VT_BOOL;
    // VARIANT_TRUE is -1, not 1, so a C++ bool cannot be stored here as it is.
    value->boolVal = on ? VARIANT_TRUE : VARIANT_FALSE;
}

void put_int(VARIANT* value, int number)
{
    value->vt = VT_I4;
    value->lVal = number;
}

// Headings, labels and notifications are all plain text to UI Automation; what sets a heading
// apart is told by its heading level in `GetPropertyValue`.
int control_type(Role role)
{
    switch (role) {
    case Role::Window: return uia::WINDOW_CONTROL;
    case Role::PageTabList: return uia::TAB_CONTROL;
    case Role::PageTab: return uia::TAB_ITEM_CONTROL;
    case Role::Panel: return uia::PANE_CONTROL;
    case Role::StatusBar: return uia::STATUS_BAR_CONTROL;
    case Role::Entry: return uia::EDIT_CONTROL;
    case Role::PushButton: return uia::BUTTON_CONTROL;
    case Role::Image: return uia::IMAGE_CONTROL;
    case Role::Heading:
    case Role::Label:
    case Role::Notification: return uia::TEXT_CONTROL;
    }
    return uia::TEXT_CONTROL;
}

// The first question comes before the window has drawn a frame for a reader: it waits
// for that frame's tree, which takes a frame's time, rather than have the reader find an
// empty window. Not on the window's thread, which draws it, and not for long.
constexpr auto FIRST_TREE_WAIT = std::chrono::seconds(2);

}  // namespace

// Holds the lock for as long as the object lives. The wait lets go of the mutex meanwhile, so
// `uia_show` can store the tree and notify, and takes it again before returning. When the time
// runs out the tree is still empty, so callers must be ready to find no node. The window's thread
// goes straight on, since it is the one that would bring the tree.
Hold::Hold(Served& served) : held(served.lock)
{
    if (served.tree.nodes.empty() && GetCurrentThreadId() != served.window_thread) {
        served.first_tree.wait_for(held, FIRST_TREE_WAIT, [&] { return !served.tree.nodes.empty(); });
    }
}

// A node's provider. UI Automation holds it as long as it likes; once its node has gone
// from the tree, every call answers that the element is not available. It reads what the
// service keeps, which lasts as long as the window.
struct Element final : IRawElementProviderSimple,
                       IRawElementProviderFragment,
                       IRawElementProviderFragmentRoot,
                       uia::IInvokeProvider,
                       uia::IValueProvider,
                       uia::ISelectionProvider,
                       uia::ISelectionItemProvider {
    Element(Served& shared, std::string node_key, int runtime_id)
        : served(&shared), key(std::move(node_key)), id(runtime_id)
    {
    }

    // Starts with the reference that `served.elements` keeps; `uia_show` releases that one once it
    // has dropped the node's entry. Callers get references of their own on top.
    std::atomic<ULONG> references{1};
    Served* const served;
    const std::string key;
    // 0 for the root alone; the others get theirs from `served.next_id`, which therefore must
    // never give 0.
    const int id;

    bool is_root() const { return id == 0; }
    // Several bases derive from IUnknown, so a direct conversion to it would be ambiguous. Going
    // through this one base gives the same IUnknown pointer each time, which is how COM tells
    // whether two pointers are one object.
    IRawElementProviderSimple* simple() { return static_cast<IRawElementProviderSimple*>(this); }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return let_go(this); }

    // IRawElementProviderSimple
    HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* options) override
    {
        *options = ProviderOptions_ServerSideProvider;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID pattern, IUnknown** out) override;
    HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID property, VARIANT* value) override;
    // Only the root stands for a native window, whose own provider supplies what the root leaves
    // out, such as its bounds and runtime id. Any other element answers null with success.
    HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** host) override
    {
        *host = nullptr;
        if (!is_root() || !served->window) return S_OK;
        return uia::functions()->UiaHostProviderFromHwnd(served->window, host);
    }

    // IRawElementProviderFragment
    HRESULT STDMETHODCALLTYPE Navigate(NavigateDirection direction, IRawElementProviderFragment** out) override;
    HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** id_out) override;
    HRESULT STDMETHODCALLTYPE get_BoundingRectangle(UiaRect* rect) override;
    HRESULT STDMETHODCALLTYPE GetEmbeddedFragmentRoots(SAFEARRAY** roots) override
    {
        *roots = nullptr;
        return S_OK;
    }
    // Focus moves by the keyboard alone, as for every user.
    HRESULT STDMETHODCALLTYPE SetFocus() override { return static_cast<HRESULT>(0x80040204); }  // UIA_E_NOTSUPPORTED
    HRESULT STDMETHODCALLTYPE get_FragmentRoot(IRawElementProviderFragmentRoot** root) override;

    // IRawElementProviderFragmentRoot
    HRESULT STDMETHODCALLTYPE ElementProviderFromPoint(double x, double y, IRawElementProviderFragment** out) override;
    HRESULT STDMETHODCALLTYPE GetFocus(IRawElementProviderFragment** out) override;

    // IInvokeProvider
    HRESULT STDMETHODCALLTYPE Invoke() override { return request(Role::PushButton, a11y::Request::Kind::Activate); }
    // IValueProvider
    HRESULT STDMETHODCALLTYPE SetValue(LPCWSTR text) override
    {
        // The text is only queued: `get_Value` goes on giving the old one until the window shows a
        // tree with the new.
        return request(Role::Entry, a11y::Request::Kind::Type, uia::narrow(text));
    }
    HRESULT STDMETHODCALLTYPE get_Value(BSTR* text) override;
    HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* read_only) override
    {
        *read_only = FALSE;
        return S_OK;
    }
    // ISelectionProvider: one page tab is always selected.
    HRESULT STDMETHODCALLTYPE GetSelection(SAFEARRAY** selection) override;
    HRESULT STDMETHODCALLTYPE get_CanSelectMultiple(BOOL* multiple) override
    {
        *multiple = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsSelectionRequired(BOOL* required) override
    {
        *required = TRUE;
        return S_OK;
    }
    // ISelectionItemProvider
    HRESULT STDMETHODCALLTYPE Select() override { return request(Role::PageTab, a11y::Request::Kind::Activate); }
    HRESULT STDMETHODCALLTYPE AddToSelection() override { return only_if_selected(true); }
    HRESULT STDMETHODCALLTYPE RemoveFromSelection() override { return only_if_selected(false); }
    HRESULT STDMETHODCALLTYPE get_IsSelected(BOOL* selected) override;
    HRESULT STDMETHODCALLTYPE get_SelectionContainer(IRawElementProviderSimple** container) override;

private:
    // The node's index in the tree shown, or NO_NODE; under the lock.
    int node() const { return served->tree.find(key); }
    // `answer` with the node's index under the lock, or that the element is gone.
    template <typename Answer>
    HRESULT with_node(Answer answer) const
    {
        // Held until `answer` has returned, so an `answer` must not take a `Hold` itself, nor call
        // a method that does: the mutex is not recursive and the thread would lock itself out.
        Hold held(*served);
        int at = node();
        return at == NO_NODE ? uia::ELEMENT_NOT_AVAILABLE : answer(served->tree.nodes[at], at);
    }
    HRESULT request(Role role, a11y::Request::Kind kind, std::string text = {});
    HRESULT only_if_selected(bool selected);
};

namespace {

// The provider of `key`'s node, made the first time it is asked for, with a reference
// for the caller; under the lock.
Element* element_of(Served& served, const std::string& key)
{
    // A key not seen before gets a null entry here, and the reference to that entry lets the next
    // line fill it in place.
    Element*& element = served.elements[key];
    // `uia_show` erases the entry of a node that has gone, so a key that leaves the tree and later
    // returns gets a new element with a new id, while the old element may still be held by UI
    // Automation.
    if (!element) element = new Element(served, key, key == ROOT_KEY ? 0 : served.next_id++);
    element->AddRef();
    return element;
}

// Passes the element's reference on to the caller, so neither side adds or releases one here. No
// element is a valid answer: null with success, as for a node with no next sibling.
template <typename Interface>
HRESULT hand_out(Element* element, Interface** out)
{
    *out = element ? static_cast<Interface*>(element) : nullptr;
    return S_OK;
}

}  // namespace

// The index is one in the tree shown now, so the lock must be held from finding it to this call.
// The caller owns a reference to the result, or gets null for NO_NODE.
Element* element_at(Served& served, int index)
{
    return index == NO_NODE ? nullptr : element_of(served, served.tree.nodes[index].key);
}

// Adds no reference: the pointer is good for as long as the caller's reference to the element is.
IRawElementProviderSimple* provider_of(Element* element) { return element->simple(); }
int runtime_id_of(const Element* element) { return element->id; }
const std::string& key_of(const Element* element) { return element->key; }

// The caller owns the string in the value and must clear it.
VARIANT string_value(const std::string& text)
{
    VARIANT value{};
    put_string(&value, text);
    return value;
}

VARIANT bool_value(bool on)
{
    VARIANT value{};
    put_bool(&value, on);
    return value;
}

// The interfaces every element has, and the root's, are answered without the lock, so they are
// still given after the node has gone. Those of the patterns depend on the role the node has in
// the tree shown, so a button offers Invoke but not Value.
HRESULT Element::QueryInterface(REFIID iid, void** out)
{
    *out = nullptr;
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IRawElementProviderSimple)) {
        *out = simple();
    } else if (iid == __uuidof(IRawElementProviderFragment)) {
        *out = static_cast<IRawElementProviderFragment*>(this);
    } else if (iid == __uuidof(IRawElementProviderFragmentRoot) && is_root()) {
        *out = static_cast<IRawElementProviderFragmentRoot*>(this);
    } else {
        Hold held(*served);
        int at = node();
        // A node that has gone is taken for a window, a role none of the branches below accepts,
        // so the answer is E_NOINTERFACE.
        Role role = at == NO_NODE ? Role::Window : served->tree.nodes[at].role;
        if (iid == uia::IID_INVOKE_PROVIDER && role == Role::PushButton) {
            *out = static_cast<uia::IInvokeProvider*>(this);
        } else if (iid == uia::IID_VALUE_PROVIDER && role == Role::Entry) {
            *out = static_cast<uia::IValueProvider*>(this);
        } else if (iid == uia::IID_SELECTION_PROVIDER && role == Role::PageTabList) {
            *out = static_cast<uia::ISelectionProvider*>(this);
        } else if (iid == uia::IID_SELECTION_ITEM_PROVIDER && role == Role::PageTab) {
            *out = static_cast<uia::ISelectionItemProvider*>(this);
        }
    }
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

HRESULT Element::GetPatternProvider(PATTERNID pattern, IUnknown** out)
{
    *out = nullptr;
    if (pattern == uia::TEXT_PATTERN) {
        // An object of its own: its GetSelection is not the tab list's.
        Hold held(*served);
        int at = node();
        if (at != NO_NODE && serves_text(served->tree.nodes[at].role)) *out = text_pattern(*served, key);
        return S_OK;
    }
    const GUID* iid = pattern == uia::INVOKE_PATTERN           ? &uia::IID_INVOKE_PROVIDER
                      : pattern == uia::VALUE_PATTERN          ? &uia::IID_VALUE_PROVIDER
                      : pattern == uia::SELECTION_PATTERN      ? &uia::IID_SELECTION_PROVIDER
                      : pattern == uia::SELECTION_ITEM_PATTERN ? &uia::IID_SELECTION_ITEM_PROVIDER
                                                               : nullptr;
    // `QueryInterface` takes the lock itself, so this has to stay outside the `Hold` above. When
    // the role lacks the pattern it leaves `*out` null, and its error is dropped because a missing
    // pattern counts as success here.
    if (iid) QueryInterface(*iid, reinterpret_cast<void**>(out));
    return S_OK;  // no such pattern: null
}

HRESULT Element::GetPropertyValue(PROPERTYID property, VARIANT* value)
{
    value->vt = VT_EMPTY;  // empty: UI Automation's default for the property
    Hold held(*served);
    int at = node();
    if (at == NO_NODE) return is_root() ? S_OK : uia::ELEMENT_NOT_AVAILABLE;  // the root before the first tree
    const Node& n = served->tree.nodes[at];
    // Node 0 is the window, and its `focused` says whether the window has the keyboard. A field
    // keeps its own `focused` while the window is inactive, so the keyboard focus below needs both
    // to be true.
    bool window_active = served->tree.nodes[0].focused;
    switch (property) {
    case uia::NAME_PROPERTY: put_string(value, n.name); break;
    case uia::CONTROL_TYPE_PROPERTY: put_int(value, control_type(n.role)); break;
    case uia::AUTOMATION_ID_PROPERTY:
        // An id of 0 means the node has none, and the property stays empty. An id of 42 is told as
        // the text "42".
        if (n.toolkit_id != 0) put_string(value, std::to_string(n.toolkit_id));
        break;
    case uia::HAS_KEYBOARD_FOCUS_PROPERTY: put_bool(value, n.focused && window_active); break;
    case uia::IS_KEYBOARD_FOCUSABLE_PROPERTY: put_bool(value, n.focusable); break;
    case uia::IS_ENABLED_PROPERTY: put_bool(value, true); break;
    case uia::IS_OFFSCREEN_PROPERTY: put_bool(value, !n.showing); break;
    case uia::HELP_TEXT_PROPERTY:
    case uia::FULL_DESCRIPTION_PROPERTY:
        if (!n.description.empty()) put_string(value, n.description);
        break;
    case uia::LIVE_SETTING_PROPERTY:
        if (n.polite) put_int(value, uia::LIVE_POLITE);
        break;
    case uia::HEADING_LEVEL_PROPERTY:
        if (n.role == Role::Heading) put_int(value, uia::HEADING_LEVEL_1);
        break;
    case uia::POSITION_IN_SET_PROPERTY:
        // A node outside any set has a size of 0, and leaves both its position and the size empty
        // rather than claiming place 0 of 0.
        if (n.set_size > 0) put_int(value, n.position_in_set);
        break;
    case uia::SIZE_OF_SET_PROPERTY:
        if (n.set_size > 0) put_int(value, n.set_size);
        break;
    case uia::LABELED_BY_PROPERTY:
        if (n.labelled_by != NO_NODE) {
            value->vt = VT_UNKNOWN;
            // The reference `element_at` added goes with the VARIANT, and is released when the
            // receiver clears it, so there is no Release here.
            value->punkVal = element_at(*served, n.labelled_by)->simple();
        }
        break;
    case uia::VALUE_VALUE_PROPERTY:
        if (n.role == Role::Entry) put_string(value, n.text);
        break;
    case uia::SELECTION_ITEM_IS_SELECTED_PROPERTY:
        // A node that can be selected but is not answers false; one that cannot be selected leaves
        // the property empty.
        if (n.selectable) put_bool(value, n.selected);
        break;
    default: break;
    }
    return S_OK;
}

HRESULT Element::Navigate(NavigateDirection direction, IRawElementProviderFragment** out)
{
    *out = nullptr;
    Hold held(*served);
    int at = node();
    if (at == NO_NODE) return is_root() ? S_OK : uia::ELEMENT_NOT_AVAILABLE;
    const a11y::Tree& tree = served->tree;
    int parent = tree.nodes[at].parent;
    // The root has no parent and so no siblings here, which leaves both sibling directions at
    // null.
    std::vector<int> siblings = parent == NO_NODE ? std::vector<int>{} : tree.children(parent);
    std::vector<int> kids = tree.children(at);
    int found = NO_NODE;
    switch (direction) {
    case NavigateDirection_Parent: found = parent; break;
    case NavigateDirection_FirstChild: found = kids.empty() ? NO_NODE : kids.front(); break;
    case NavigateDirection_LastChild: found = kids.empty() ? NO_NODE : kids.back(); break;
    case NavigateDirection_NextSibling:
    case NavigateDirection_PreviousSibling:
        // With siblings {4, 7, 9} and this node at 7, next gives 9 and previous gives 4. At 9
        // there is no next, so `found` stays NO_NODE and the caller gets null.
        for (std::size_t i = 0; i < siblings.size(); ++i) {
            if (siblings[i] != at) continue;
            if (direction == NavigateDirection_NextSibling && i + 1 < siblings.size()) found = siblings[i + 1];
            if (direction == NavigateDirection_PreviousSibling && i > 0) found = siblings[i - 1];
        }
        break;
    }
    return hand_out<IRawElementProviderFragment>(element_at(*served, found), out);
}

HRESULT Element::GetRuntimeId(SAFEARRAY** id_out)
{
    *id_out = nullptr;
    if (is_root()) return S_OK;  // the window's own, from its host
    {
        // The lock is needed for the lookup alone: `id` never changes, so the array is built after
        // letting go.
        Hold held(*served);
        if (node() == NO_NODE) return uia::ELEMENT_NOT_AVAILABLE;
    }
    SAFEARRAY* ids = uia::functions()->SafeArrayCreateVector(VT_I4, 0, 2);
    if (!ids) return E_OUTOFMEMORY;
    // The first part asks UI Automation to put the host window's own id in front, so `id` need
    // only be unique within this window. `uia_show` names elements by the same pair when their
    // children change, and the two must stay alike.
    LONG parts[] = {uia::APPEND_RUNTIME_ID, id};
    for (LONG i = 0; i < 2; ++i) uia::functions()->SafeArrayPutElement(ids, &i, &parts[i]);
    *id_out = ids;
    return S_OK;
}

HRESULT Element::get_BoundingRectangle(UiaRect* rect)
{
    *rect = {};
    if (is_root()) return S_OK;  // the window's own, from its host
    // Boxes are relative to the window, while UI Automation wants screen coordinates: with the
    // window at (100, 50), a box at (20, 30) is told as (120, 80), its size unchanged.
    return with_node([&](const Node& n, int) {
        *rect = {served->x + n.box.x, served->y + n.box.y, n.box.width, n.box.height};
        return S_OK;
    });
}

HRESULT Element::get_FragmentRoot(IRawElementProviderFragmentRoot** root)
{
    Hold held(*served);
    // Asked for by key rather than by index, since the tree may still be empty after the wait and
    // the root's element exists without a node.
    return hand_out<IRawElementProviderFragmentRoot>(element_of(*served, ROOT_KEY), root);
}

HRESULT Element::ElementProviderFromPoint(double x, double y, IRawElementProviderFragment** out)
{
    Hold held(*served);
    const a11y::Tree& tree = served->tree;
    // The last node that holds the point is the innermost: children come after parents.
    int found = tree.nodes.empty() ? NO_NODE : 0;
    for (int i = 1; i < static_cast<int>(tree.nodes.size()); ++i) {
        const Node& n = tree.nodes[i];
        double left = served->x + n.box.x, top = served->y + n.box.y;
        // The left and top edges belong to the box and the right and bottom ones do not: a box at
        // 100 that is 20 wide holds 100 but not 120, so a point on the edge between two adjoining
        // boxes falls in just one.
        if (n.showing && x >= left && x < left + n.box.width && y >= top && y < top + n.box.height) found = i;
    }
    // A point outside every node gives the window, index 0. With no tree there is no index 0 to
    // look up, so the root is found by its key.
    Element* element = found == NO_NODE ? element_of(*served, ROOT_KEY) : element_at(*served, found);
    return hand_out<IRawElementProviderFragment>(element, out);
}

HRESULT Element::GetFocus(IRawElementProviderFragment** out)
{
    Hold held(*served);
    int found = NO_NODE;
    // Starts after the window's node, whose `focused` tells of the keyboard and not of a focused
    // control. With no control focused the answer is null.
    for (int i = 1; i < static_cast<int>(served->tree.nodes.size()); ++i) {
        if (served->tree.nodes[i].focused) found = i;
    }
    return hand_out<IRawElementProviderFragment>(element_at(*served, found), out);
}

// Success means that the request is queued, not that the window has acted on it. The role is
// checked again here because the node may have changed since UI Automation got the interface.
HRESULT Element::request(Role role, a11y::Request::Kind kind, std::string text)
{
    {
        Hold held(*served);
        int at = node();
        if (at == NO_NODE) return uia::ELEMENT_NOT_AVAILABLE;
        if (served->tree.nodes[at].role != role) return E_NOINTERFACE;
        // Names the control by its toolkit id and not by its index, which may mean another node by
        // the time the window takes the request.
        served->requests.push_back({kind, served->tree.nodes[at].toolkit_id, std::move(text)});
    }
    // Called after the lock is released, so the window's thread does not wake only to wait for
    // this one.
    if (served->wake) served->wake();
    return S_OK;
}

HRESULT Element::only_if_selected(bool selected)
{
    // One tab is selected at all times: adding another, or taking that one away, is not
    // something a single selection can do.
    return with_node([&](const Node& n, int) {
        // Adding the tab already selected, or removing one that is not, changes nothing and
        // succeeds; the other two cases are refused.
        return n.selected == selected ? S_OK : uia::INVALID_OPERATION;
    });
}

HRESULT Element::get_Value(BSTR* text)
{
    *text = nullptr;
    return with_node([&](const Node& n, int) {
        *text = uia::functions()->SysAllocString(uia::wide(n.text).c_str());
        return S_OK;
    });
}

HRESULT Element::GetSelection(SAFEARRAY** selection)
{
    *selection = nullptr;
    return with_node([&](const Node&, int at) {
        // Gathered first because the array is created with its final size. With no tab selected
        // the caller gets an empty array, not null.
        std::vector<int> chosen;
        for (int tab : served->tree.children(at)) {
            if (served->tree.nodes[tab].selected) chosen.push_back(tab);
        }
        SAFEARRAY* array = uia::functions()->SafeArrayCreateVector(VT_UNKNOWN, 0, static_cast<ULONG>(chosen.size()));
        if (!array) return E_OUTOFMEMORY;
        for (LONG i = 0; i < static_cast<LONG>(chosen.size()); ++i) {
            Element* tab = element_at(*served, chosen[static_cast<std::size_t>(i)]);
            uia::functions()->SafeArrayPutElement(array, &i, static_cast<IUnknown*>(tab->simple()));  // takes its own reference
            // Gives back the reference `element_at` added, which would otherwise keep the element
            // alive for good.
            tab->Release();
        }
        *selection = array;
        return S_OK;
    });
}

HRESULT Element::get_IsSelected(BOOL* selected)
{
    *selected = FALSE;
    return with_node([&](const Node& n, int) {
        *selected = n.selected ? TRUE : FALSE;
        return S_OK;
    });
}

HRESULT Element::get_SelectionContainer(IRawElementProviderSimple** container)
{
    *container = nullptr;
    return with_node([&](const Node& n, int) {
        // The container is simply the parent node: only page tabs offer this interface. The
        // reference added here becomes the caller's, so it is not released.
        Element* list = element_at(*served, n.parent);
        *container = list ? list->simple() : nullptr;
        return S_OK;
    });
}

// The caller owns a reference to the root it gets, which is there even before any tree has been
// shown.
IRawElementProviderSimple* uia_root(Served& served)
{
    Element* root;
    {
        // A plain lock and not a `Hold`, which could wait for the first tree: that tree is only
        // asked for below.
        std::lock_guard<std::mutex> held(served.lock);
        root = element_of(served, ROOT_KEY);
    }
    // The exchange lets only the first call through, so later questions for the root do not ask
    // for another frame.
    if (!served.serving.exchange(true) && served.wake) served.wake();  // the first tree
    return root->simple();
}

// Leaves an empty list behind, so each request is handed over once, in the order the reader made
// them.
std::vector<a11y::Request> uia_take_requests(Served& served)
{
    std::lock_guard<std::mutex> held(served.lock);
    return std::exchange(served.requests, {});
}

}  // namespace reader
