#pragma once

// The tree's changes, told as a reader's events: the service thread shows each new tree
// with this, which diffs it against the tree shown and signals what changed.

#include "a11y/tree.h"
#include "reader/atk/state.h"

namespace reader {

void show(AtkService& service, a11y::Tree tree);

}  // namespace reader
