#include "keyboard.h"

#include <imgui_internal.h>

namespace ui {
namespace {

int shown_screen = -1;  // the screen the central area showed last

}  // namespace

int screen_step()
{
    if (ImGui::GetIO().WantTextInput) return 0;
    if (ImGui::IsKeyChordPressed(ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_Tab, 0, ImGuiInputFlags_Repeat)) return -1;
    if (ImGui::IsKeyChordPressed(ImGuiMod_Ctrl | ImGuiKey_Tab, 0, ImGuiInputFlags_Repeat)) return +1;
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
