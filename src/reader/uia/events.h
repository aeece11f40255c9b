#pragma once

// What UI Automation is told when the window shows a new tree: the changes from the
// tree shown before, raised as events once the providers read the new one.

#include "a11y/tree.h"
#include "reader/uia/state.h"

namespace reader {

// On the window's thread: `tree` becomes the one the providers read, and UI Automation
// is told what changed, with no lock held.
void uia_show(Served& served, a11y::Tree tree, float window_x, float window_y);

}  // namespace reader
