#include "a11y/toolkit_side.h"

#include <algorithm>
#include <deque>

#include <imgui_internal.h>

#include "ui/panels.h"

namespace a11y {
namespace {

std::deque<Request> pending;  // interface thread only

}  // namespace

void queue_requests(std::vector<Request> requests)
{
    for (Request& request : requests) pending.push_back(std::move(request));
}

bool requests_pending() { return !pending.empty(); }

void carry_out_next_request()
{
    ImGuiContext& g = *GImGui;
    if (pending.empty() || !g.InputEventsQueue.empty() || g.NavNextActivateId != 0) return;
    Request request = std::move(pending.front());
    pending.pop_front();
    ImGui::ActivateItemByID(request.toolkit_id);
    if (request.kind != Request::Kind::Type) return;
    // The field activated for typing, all of it selected and typed over; nothing to
    // type deletes the selection.
    g.NavNextActivateFlags |= ImGuiActivateFlags_PreferInput;
    ImGuiIO& io = g.IO;
    for (bool down : {true, false}) {
        io.AddKeyEvent(ImGuiMod_Ctrl, down);
        io.AddKeyEvent(ImGuiKey_A, down);
    }
    if (request.text.empty()) {
        io.AddKeyEvent(ImGuiKey_Delete, true);
        io.AddKeyEvent(ImGuiKey_Delete, false);
    } else {
        io.AddInputCharactersUTF8(request.text.c_str());
    }
}

WindowFacts window_facts(std::string title, bool active)
{
    const ImGuiIO& io = ImGui::GetIO();
    WindowFacts facts;
    facts.title = std::move(title);
    facts.width = io.DisplaySize.x;
    facts.height = io.DisplaySize.y;
    // The toolkit keeps a focus it does not mark while the mouse is used; a reader
    // hears of a control when the keyboard reaches it, or a field when it is typed in.
    const ImGuiContext& g = *GImGui;
    if (!g.NavDisableHighlight) facts.focus_id = g.NavId;
    else if (g.ActiveId != 0 && g.InputTextState.ID == g.ActiveId) facts.focus_id = g.ActiveId;
    facts.active = active;
    // Offsets in the toolkit's edit buffer count its wide characters: code points here.
    if (const ImGuiInputTextState& edit = g.InputTextState; edit.ID != 0 && edit.ID == g.ActiveId) {
        facts.edited_id = edit.ID;
        facts.caret = edit.GetCursorPos();
        if (edit.HasSelection()) {
            facts.selection_start = std::min(edit.GetSelectionStart(), edit.GetSelectionEnd());
            facts.selection_end = std::max(edit.GetSelectionStart(), edit.GetSelectionEnd());
        }
    }
    if (ImGuiWindow* central = ImGui::FindWindowByName(ui::CENTRAL_PANEL)) {
        ImRect view = central->InnerClipRect;
        facts.central_view = {view.Min.x, view.Min.y, view.GetWidth(), view.GetHeight()};
    }
    return facts;
}

}  // namespace a11y
