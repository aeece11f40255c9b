#include "ui/toolkit_internals.h"

#include <imgui_internal.h>

namespace ui {

bool input_queued() { return !GImGui->InputEventsQueue.empty(); }

void queue_key_without_its_modifiers(const std::function<void()>& queue_key)
{
    ImVector<ImGuiInputEvent>& queue = GImGui->InputEventsQueue;
    int from = queue.Size;
    queue_key();
    for (int i = queue.Size - 1; i >= from; --i) {
        ImGuiKey key = queue[i].Type == ImGuiInputEventType_Key ? queue[i].Key.Key : ImGuiKey_None;
        if ((key & ImGuiMod_Mask_) != 0) queue.erase(&queue[i]);
    }
}

unsigned int next_code_point(const char*& at, const char* end)
{
    unsigned int c = 0;
    at += ImTextCharFromUtf8(&c, at, end);
    return c;
}

std::string utf8_of(unsigned int code_point)
{
    char utf8[5];
    return ImTextCharToUtf8(utf8, code_point);
}

bool focus_marked() { return !GImGui->NavDisableHighlight; }

ImGuiID keyboard_focus_id() { return GImGui->NavId; }

ImGuiID active_item_id() { return GImGui->ActiveId; }

std::optional<TextEdit> active_text_edit()
{
    const ImGuiContext& g = *GImGui;
    const ImGuiInputTextState& edit = g.InputTextState;
    if (edit.ID == 0 || edit.ID != g.ActiveId) return std::nullopt;
    return TextEdit{edit.ID, edit.GetCursorPos(), edit.HasSelection(), edit.GetSelectionStart(),
                    edit.GetSelectionEnd()};
}

bool select_in_text_edit(ImGuiID id, int start, int end)
{
    const ImGuiContext& g = *GImGui;
    ImGuiInputTextState& edit = GImGui->InputTextState;
    if (edit.ID == 0 || edit.ID != id || edit.ID != g.ActiveId) return false;
    edit.Stb.select_start = start;
    edit.Stb.cursor = edit.Stb.select_end = end;
    edit.Stb.has_preferred_x = 0;
    edit.CursorClamp();
    edit.CursorFollow = true;
    edit.CursorAnimReset();
    return true;
}

bool activation_pending() { return GImGui->NavNextActivateId != 0; }

void activate_item(ImGuiID id, bool for_typing)
{
    ImGui::ActivateItemByID(id);
    if (for_typing) GImGui->NavNextActivateFlags |= ImGuiActivateFlags_PreferInput;
}

std::optional<View> window_view(const char* name)
{
    ImGuiWindow* window = ImGui::FindWindowByName(name);
    if (!window) return std::nullopt;
    const ImRect& view = window->InnerClipRect;
    return View{view.Min, ImVec2(view.GetWidth(), view.GetHeight())};
}

bool chord_pressed_with_repeat(ImGuiKeyChord chord) { return ImGui::IsKeyChordPressed(chord, 0, ImGuiInputFlags_Repeat); }

void cancel_focus_move() { ImGui::NavMoveRequestCancel(); }

void forget_focus_in_current_window()
{
    ImGuiContext& g = *GImGui;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    window->NavLastIds[ImGuiNavLayer_Main] = 0;
    if (g.NavWindow == window) g.NavId = 0;
}

void take_keyboard_to_current_window()
{
    ImGuiContext& g = *GImGui;
    if (g.NavWindow != ImGui::GetCurrentWindow() && g.ActiveId == 0 && !ImGui::IsAnyMouseDown()) {
        ImGui::SetWindowFocus();
    }
}

void hide_focus_marker_while_nothing_focused()
{
    ImGuiContext& g = *GImGui;
    if (g.NavWindow == ImGui::GetCurrentWindow() && g.NavId == 0) g.NavDisableHighlight = true;
}

void turn_off_window_switching_keys()
{
    GImGui->ConfigNavWindowingKeyNext = 0;
    GImGui->ConfigNavWindowingKeyPrev = 0;
}

void keep_keys_for_current_item(std::initializer_list<ImGuiKey> keys)
{
    for (ImGuiKey key : keys) {
        ImGui::SetKeyOwner(key, ImGui::GetItemID());
        if (key == ImGuiKey_UpArrow) GImGui->ActiveIdUsingNavDirMask |= 1 << ImGuiDir_Up;
        if (key == ImGuiKey_DownArrow) GImGui->ActiveIdUsingNavDirMask |= 1 << ImGuiDir_Down;
    }
}

void drop_baseline_offset() { ImGui::GetCurrentWindow()->DC.CurrLineTextBaseOffset = 0.0f; }

}  // namespace ui
