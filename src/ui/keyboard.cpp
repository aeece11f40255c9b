#include "ui/keyboard.h"

#include "ui/toolkit_internals.h"

namespace ui {
namespace {

int shown_screen = -1;  // the screen the central area showed last

}  // namespace

int screen_step()
{
    struct Step {
        ImGuiKeyChord chord;
        int step;
    };
    // Ctrl+PageDown and Ctrl+PageUp as in GTK's notebooks. Heard while a field is typed
    // in too: a single-line field neither types nor acts on these, and the frame function
    // asks before the screen, so the old screen's field is not drawn to see the key.
    static constexpr Step STEPS[] = {
        {ImGuiMod_Ctrl | ImGuiKey_Tab, +1},
        {ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_Tab, -1},
        {ImGuiMod_Ctrl | ImGuiKey_PageDown, +1},
        {ImGuiMod_Ctrl | ImGuiKey_PageUp, -1},
    };
    for (const Step& s : STEPS) {
        if (!chord_pressed_with_repeat(s.chord)) continue;
        // The toolkit's page keys asked this frame to move the focus by a page; the new
        // screen starts the keyboard over instead.
        cancel_focus_move();
        return s.step;
    }
    return 0;
}

void keep_keyboard_in_central(int screen)
{
    if (screen != shown_screen) {
        shown_screen = screen;
        forget_focus_in_current_window();
    }
    take_keyboard_to_current_window();
    // With no control focused, the toolkit starts Tab at the first control (and
    // Shift+Tab at the last) only while its marker is hidden.
    hide_focus_marker_while_nothing_focused();
}

}  // namespace ui
