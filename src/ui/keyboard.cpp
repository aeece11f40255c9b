#include "ui/keyboard.h"

#include "ui/panels.h"
#include "ui/toolkit_internals.h"

namespace ui {
namespace {

int shown_screen = -1;  // the screen the central area showed last
// A key took the keyboard to the tab list or chose a tab there; with no control of the
// screen focused, the tab list has the keyboard, but shows it only then.
bool tab_list_in_use = false;

int wrapped(int at, int count) { return (at % count + count) % count; }

}  // namespace

int chosen_tab(int selected, int count)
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
        return wrapped(selected + s.step, count);
    }
    if (!nothing_focused_in(CENTRAL_PANEL)) return selected;
    // As GTK's notebook moves between its tabs (wrapping around, as its keyboard
    // navigation does by default); the toolkit would move into the screen instead.
    struct Choice {
        ImGuiKey key;
        int tab;
    };
    const Choice choices[] = {
        {ImGuiKey_RightArrow, wrapped(selected + 1, count)},
        {ImGuiKey_LeftArrow, wrapped(selected - 1, count)},
        {ImGuiKey_Home, 0},
        {ImGuiKey_End, count - 1},
    };
    for (const Choice& c : choices) {
        if (!chord_pressed_with_repeat(c.key)) continue;
        cancel_focus_move();
        tab_list_in_use = true;
        return c.tab;
    }
    return selected;
}

bool tab_list_marked() { return tab_list_in_use && nothing_focused_in(CENTRAL_PANEL); }

void keep_keyboard_in_central(int screen)
{
    bool first = ImGui::IsWindowAppearing();
    if (screen != shown_screen || first) {
        shown_screen = screen;
        forget_focus_in_current_window();
    }
    if (first) tab_list_in_use = false;  // a new window starts unmarked, whatever an earlier one left
    take_keyboard_to_current_window();
    // With no control focused, the toolkit starts Tab at the first control (and
    // Shift+Tab at the last) only while its marker is hidden.
    hide_focus_marker_while_nothing_focused();
    // A control took the keyboard, or the mouse was used: the tab list shows nothing.
    if (mouse_clicked() || !nothing_focused_in(CENTRAL_PANEL)) tab_list_in_use = false;
}

void end_keyboard_in_central()
{
    if (!tabbing_leaves_current_window()) return;
    cancel_focus_move();
    end_typing_in_current_window();
    forget_focus_in_current_window();
    tab_list_in_use = true;
}

}  // namespace ui
