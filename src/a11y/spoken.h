#pragma once

// A drawn text as a screen reader speaks it and counts its characters.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace a11y {

// An item's drawn text as a reader speaks it: a pictograph that only decorates a text is
// left out ("🔄 Refresh Balance" is "Refresh Balance"); one that carries meaning stays
// ("❌ Invalid fee") or becomes its word ("📥" is "received", the copy button "📋" is
// "Copy").
std::string spoken_name(std::string_view text);

// The byte offsets at which the characters of `text` start, and its length at the end.
// Malformed bytes count as one character each.
std::vector<std::size_t> character_starts(std::string_view text);

}  // namespace a11y
