#pragma once

// The keyboard policy: Ctrl+Tab and Ctrl+PageDown step between the screens, and the
// keyboard always works the central area.

namespace ui {

// +1 when Ctrl+Tab or Ctrl+PageDown was pressed in this frame, -1 for Ctrl+Shift+Tab
// or Ctrl+PageUp, else 0; in a field being typed in as well.
int screen_step();

// Called inside the central area's window each frame: after a click on a bar the focus
// comes back to it once the click is over, and a screen other than the last frame's
// starts the keyboard over at its first control.
void keep_keyboard_in_central(int screen);

}  // namespace ui
