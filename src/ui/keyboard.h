#pragma once

// The keyboard policy: Ctrl+Tab and Ctrl+PageDown step between the screens; the tab list
// is one stop of Tab's round, holding the selected tab only, after the screen's last
// control and before its first, where the arrows, Home and End choose the tab; the rest
// of the time the keyboard works the central area.

namespace ui {

// The tab the keyboard chose in this frame, of `count` tabs of which `selected` is the
// selected one (else `selected`): the next or previous for Ctrl+Tab, Ctrl+PageDown,
// Ctrl+Shift+Tab or Ctrl+PageUp, in a field being typed in as well; and while the tab
// list has the keyboard, Right and Left the next and previous, wrapping around, Home
// and End the first and last. Called before the tabs are drawn.
int chosen_tab(int selected, int count);

// Whether the selected tab shows the keyboard's marker: the tab list has the keyboard,
// and a key brought it there or chose the tab.
bool tab_list_marked();

// Called inside the central area's window each frame: after a click on a bar the focus
// comes back to it once the click is over, and a screen other than the last frame's (or
// the first) starts with the keyboard on the tab list, Tab going to its first control.
void keep_keyboard_in_central(int screen);
// Called after the central area's items: Tab from its last control, or Shift+Tab from
// its first, goes to the tab list instead of around.
void end_keyboard_in_central();

}  // namespace ui
