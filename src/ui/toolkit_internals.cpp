/*
 * Reads and adjusts the toolkit's internal state for queued input, text editing, keyboard focus
 * and window geometry. Apart from the UTF-8 helpers, the functions work on the current context,
 * which must exist first. Some also depend on the current window or the last item, so where they
 * are called in the frame matters. The focus functions carry out the keyboard policy: they detect
 * Tab leaving a window before the toolkit wraps it around, and clear what would bring the old
 * focus back.
 */
#include "ui/toolkit_internals.h"

#include <imgui_internal.h>

namespace ui {

// The toolkit may spread queued events over several frames, so some can remain after a frame has
// begun.
bool input_queued() { return !GImGui->InputEventsQueue.empty(); }

void queue_key_without_its_modifiers(const std::function<void()>& queue_key)
{
    ImVector<ImGuiInputEvent>& queue = GImGui->InputEventsQueue;
    int from = queue.Size;
    queue_key();
    // Backwards, so that erasing moves only events already looked at. Events queued before the
    // call stay, as do plain keys such as LeftCtrl, which have no modifier bit.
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
    // Four bytes at most and the terminator; the returned string copies them before the buffer
    // goes.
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
    // The toolkit keeps the last field's editing state after typing ends, so it counts only while
    // that field is the active item.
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
    // Cuts positions past the end back to it: 3 to 99 in a text of length 10 selects 3 to 10.
    edit.CursorClamp();
    edit.CursorFollow = true;
    edit.CursorAnimReset();
    return true;
}

bool activation_pending() { return GImGui->NavNextActivateId != 0; }

void activate_item(ImGuiID id, bool for_typing)
{
    ImGui::ActivateItemByID(id);
    // Set after the call above, which resets the flags. The activation itself takes place in a
    // later frame.
    if (for_typing) GImGui->NavNextActivateFlags |= ImGuiActivateFlags_PreferInput;
}

// A window is found by name even when it was not drawn in this frame; the rectangle is then from
// its last one.
std::optional<View> window_view(const char* name)
{
    ImGuiWindow* window = ImGui::FindWindowByName(name);
    if (!window) return std::nullopt;
    const ImRect& view = window->InnerClipRect;
    return View{view.Min, ImVec2(view.GetWidth(), view.GetHeight())};
}

bool chord_pressed_with_repeat(ImGuiKeyChord chord) { return ImGui::IsKeyChordPressed(chord, 0, ImGuiInputFlags_Repeat); }

bool mouse_clicked()
{
    for (int button = 0; button < ImGuiMouseButton_COUNT; ++button) {
        if (ImGui::IsMouseClicked(button)) return true;
    }
    return false;
}

bool nothing_focused_in(const char* window)
{
    const ImGuiContext& g = *GImGui;
    return g.NavWindow && g.NavWindow == ImGui::FindWindowByName(window) && g.NavId == 0 && g.ActiveId == 0;
}

void cancel_focus_move()
{
    ImGuiContext& g = *GImGui;
    // Withdraws the move before the toolkit applies it; the focus stays where it is.
    ImGui::NavMoveRequestCancel();
    // An arrow with nothing focused also asks for the window's first item.
    if (g.NavInitRequestFromMove) g.NavInitRequest = g.NavInitRequestFromMove = false;
}

// Called after the window's last item. With controls A and B, Tab on B or Shift+Tab on A gives
// true; Tab on A finds B, which ends the scoring, and gives false. Focus requests made by the
// program itself do not count as tabbing.
bool tabbing_leaves_current_window()
{
    const ImGuiContext& g = *GImGui;
    bool tabbing = (g.NavMoveFlags & ImGuiNavMoveFlags_IsTabbing) && !(g.NavMoveFlags & ImGuiNavMoveFlags_FocusApi);
    if (!g.NavMoveScoringItems || !tabbing || g.NavWindow != ImGui::GetCurrentWindow()) return false;
    // Still scoring after every item: forward, no stop came after the focused item (the
    // toolkit would wrap to the first); backward, none came before it (it would take the last).
    if (g.NavId != 0 && g.NavIdIsAlive) return g.NavTabbingDir == +1 ? g.NavTabbingCounter == 1 : g.NavTabbingDir == -1;
    // With no live focused item, Tab leaves only if the window offered no stop at all.
    return g.NavMoveResultLocal.ID == 0 && g.NavTabbingResultFirst.ID == 0;
}

void forget_focus_in_current_window()
{
    ImGuiContext& g = *GImGui;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // The toolkit would restore this id when the window gets the focus again, so it is cleared
    // even while another window has it.
    window->NavLastIds[ImGuiNavLayer_Main] = 0;
    if (g.NavWindow != window) return;
    g.NavId = 0;
    // Nor does a window new in this frame put the focus on its first item, unmarked:
    // until Tab, the tab list has the keyboard.
    if (!g.NavInitRequestFromMove) g.NavInitRequest = false;
}

// An item still active would make nothing_focused_in answer false, so the tab list would not get
// the keys. Another window's active item is left alone.
void end_typing_in_current_window()
{
    const ImGuiContext& g = *GImGui;
    if (g.ActiveId != 0 && g.ActiveIdWindow == ImGui::GetCurrentWindow()) ImGui::ClearActiveID();
}

void take_keyboard_to_current_window()
{
    ImGuiContext& g = *GImGui;
    // Moving the focus can end another window's active item, so it waits until a click or drag on
    // a bar is over.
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

// Called right after the item, whose id becomes the keys' owner. For Up and Down the mask also
// tells the toolkit's navigation that the active item uses these directions itself.
void keep_keys_for_current_item(std::initializer_list<ImGuiKey> keys)
{
    for (ImGuiKey key : keys) {
        ImGui::SetKeyOwner(key, ImGui::GetItemID());
        if (key == ImGuiKey_UpArrow) GImGui->ActiveIdUsingNavDirMask |= 1 << ImGuiDir_Up;
        if (key == ImGuiKey_DownArrow) GImGui->ActiveIdUsingNavDirMask |= 1 << ImGuiDir_Down;
    }
}

void mark_last_item_focused()
{
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImRect marker = GImGui->LastItemData.Rect;
    // Cut to the visible part, so that the frame closes at the window's edge.
    marker.ClipWith(window->ClipRect);
    window->DrawList->AddRect(marker.Min, marker.Max, ImGui::GetColorU32(ImGuiCol_NavHighlight), 0.0f, 0, 1.0f);
}

// After a framed item the toolkit lowers text on the same line to match its baseline; zero puts
// what follows back at the line's top.
void drop_baseline_offset() { ImGui::GetCurrentWindow()->DC.CurrLineTextBaseOffset = 0.0f; }

}  // namespace ui
