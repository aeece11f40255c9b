#pragma once

// The window's tree as UI Automation serves it: one provider object for each node,
// which UI Automation calls on threads of its own. They read the tree last shown (a copy
// under the lock), never the one the frame is building; what they are asked to do goes
// into a queue that the window's thread takes, as the toolkit's own input.

#include <mutex>
#include <string>
#include <vector>

#include "a11y/tree.h"
#include "reader/uia/state.h"

namespace reader {

inline constexpr char ROOT_KEY[] = "window";  // the tree's first node

// The lock on what the providers share, taken by each of their calls; the first call
// may wait a little for the first tree.
struct Hold {
    std::unique_lock<std::mutex> held;
    explicit Hold(Served& served);
};

// The root's provider, with a reference for the caller: the first call builds it, and
// from then on the window's trees are shown.
IRawElementProviderSimple* uia_root(Served& served);

// What was asked of the providers since the last call, in order.
std::vector<a11y::Request> uia_take_requests(Served& served);

// What the events need of the providers. Under the lock: the provider of the node at
// `index` of the tree shown, made the first time it is asked for, with a reference for
// the caller; null for a11y::NO_NODE.
Element* element_at(Served& served, int index);
// The element as UI Automation takes it, with no reference of its own; letting that
// go lets the element go.
IRawElementProviderSimple* provider_of(Element* element);
// The last part of its runtime id: 0 for the root.
int runtime_id_of(const Element* element);
const std::string& key_of(const Element* element);  // its node's

// IUnknown's counting, the same for each of the providers' objects: `references` starts
// at one, the maker's, and the object goes with the last.
template <typename Object>
ULONG let_go(Object* object)
{
    ULONG left = --object->references;
    if (left == 0) delete object;
    return left;
}

// IUnknown's QueryInterface, for an object that is one interface: `known`, whether the
// asked-for interface is one of its.
inline HRESULT hand_out(IUnknown* object, bool known, void** out)
{
    *out = known ? object : nullptr;
    if (!known) return E_NOINTERFACE;
    object->AddRef();
    return S_OK;
}

// Values as UI Automation is given them; a string's is the caller's to clear.
VARIANT string_value(const std::string& text);
VARIANT bool_value(bool on);

}  // namespace reader
