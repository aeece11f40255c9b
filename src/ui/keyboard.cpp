#include "ui/keyboard.h"

#include <imgui_internal.h>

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
        if (!ImGui::IsKeyChordPressed(s.chord, 0, ImGuiInputFlags_Repeat)) continue;
        // The toolkit's page keys asked this frame to move the focus by a page; the new
        // screen starts the keyboard over instead.
        ImGui::NavMoveRequestCancel();
        return s.step;
    }
    return 0;
}

void keep_keyboard_in_central(int screen)
{
    ImGuiContext& g = *GImGui;
    ImGuiWindow* central = ImGui::GetCurrentWindow();
    if (screen != shown_screen) {
        shown_screen = screen;
        central->NavLastIds[ImGuiNavLayer_Main] = 0;
        if (g.NavWindow == central) g.NavId = 0;
    }
    if (g.NavWindow != central && g.ActiveId == 0 && !ImGui::IsAnyMouseDown()) ImGui::SetWindowFocus();
    // With no control focused, the toolkit starts Tab at the first control (and
    // Shift+Tab at the last) only while its marker is hidden.
    if (g.NavWindow == central && g.NavId == 0) g.NavDisableHighlight = true;
}

}  // namespace ui
