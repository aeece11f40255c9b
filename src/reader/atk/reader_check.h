#pragma once

// Whether the desktop announces a screen reader: asked of the session bus, whose client
// library is loaded for the question alone.

namespace reader {

// Blocks for the session bus's answer (a few seconds at most); false when there is no
// bus, no accessibility bus on it, or no reader announced.
bool screen_reader_announced();

}  // namespace reader
