#pragma once

// The Text pattern: what a reader's caret and review commands read of a field or a text.
// A range is a node's key and two offsets in UTF-16 code units, as UI Automation counts;
// each call finds the node again in the tree shown, so a range outlives no node and an
// edit that shortens the text only clamps it.

#include <string>

#include "a11y/tree.h"
#include "reader/uia/state.h"

namespace reader {

// The fields, and the texts a reader reviews: labels, headings, the status texts.
bool serves_text(a11y::Role role);

// The Text pattern's provider of `key`'s node, with a reference for the caller.
IUnknown* text_pattern(Served& served, const std::string& key);

}  // namespace reader
