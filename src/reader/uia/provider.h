#pragma once

// The window's tree as UI Automation serves it: one provider object for each node,
// which UI Automation calls on threads of its own. They read the tree last shown (a copy
// under a lock), never the one the frame is building; what they are asked to do goes
// into a queue that the window's thread takes, as the toolkit's own input.

#include <vector>

#include "a11y/tree.h"
#include "reader/uia/system.h"

namespace reader {

// The window the tree is of, and how to ask its thread for a frame. Before the root.
void uia_attach(HWND window, void (*wake)());

// The root's provider, with a reference for the caller: the first call builds it, and
// from then on the window's trees are shown.
IRawElementProviderSimple* uia_root();
bool uia_serving();

// On the window's thread: `tree` becomes the one the providers read, and UI Automation
// is told what changed, with no lock held.
void uia_show(a11y::Tree tree, float window_x, float window_y);

// What was asked of the providers since the last call, in order.
std::vector<a11y::Request> uia_take_requests();

}  // namespace reader
