#pragma once

// What the wallet takes from the toolkit's internals, which any new version of it may
// change: the rest of the program reaches them only through these functions, so that
// an upgrade has one file to read. The build stops at another version than the pinned one.

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

#include <imgui.h>

namespace ui {

// Input: whether events are still queued for the coming frames (the toolkit takes one
// press or release a frame), and a key queued through the window's backend without the
// modifier events the backend adds from the modifiers' state now.
bool input_queued();
void queue_key_without_its_modifiers(const std::function<void()>& queue_key);
// The next code point of UTF-8 text at `at`, which moves past it; and a code point in UTF-8.
unsigned int next_code_point(const char*& at, const char* end);
std::string utf8_of(unsigned int code_point);

// Keyboard focus and the field being typed in.
bool focus_marked();            // the toolkit shows where the keyboard focus is
ImGuiID keyboard_focus_id();    // the item with the keyboard focus, shown or not
ImGuiID active_item_id();       // the item held or typed in (0: none)
struct TextEdit {
    ImGuiID id;
    int caret;  // in code points, as is the selection
    bool has_selection;
    int selection_start, selection_end;
};
std::optional<TextEdit> active_text_edit();
// In the field being typed in, if it is `id`: [start, end) selected and the caret at
// `end`, each clamped to its text. False if that field is not the one typed in.
bool select_in_text_edit(ImGuiID id, int start, int end);

// A reader's requests: an item activated as Enter or a click would, or for typing.
bool activation_pending();
void activate_item(ImGuiID id, bool for_typing);

// The part of the named window in view, as minimum corner and size.
struct View {
    ImVec2 min, size;
};
std::optional<View> window_view(const char* name);

// Keyboard navigation, for the window being drawn.
bool chord_pressed_with_repeat(ImGuiKeyChord chord);
bool mouse_clicked();                         // any button, in this frame
bool nothing_focused_in(const char* window);  // the named window has the keyboard, on none of its items
void cancel_focus_move();                     // a move the navigation keys asked for this frame
// After the window's items: this frame's Tab goes past its last item, or Shift+Tab before
// its first, or either finds nothing to stop at.
bool tabbing_leaves_current_window();
void forget_focus_in_current_window();        // Tab starts over at its first control
void end_typing_in_current_window();
void take_keyboard_to_current_window();       // unless the mouse or a held item has it
void hide_focus_marker_while_nothing_focused();  // so that Tab starts at the first control
void turn_off_window_switching_keys();

// Items and layout.
void mark_last_item_focused();  // the toolkit's marker, as it draws it on a focused selectable
void keep_keys_for_current_item(std::initializer_list<ImGuiKey> keys);  // incl. their moves of the focus
void drop_baseline_offset();  // the line's text baseline, which the layout sets itself

}  // namespace ui
