#include "a11y/toolkit_side.h"

#include <algorithm>
#include <deque>

#include <imgui.h>

#include "ui/panels.h"
#include "ui/toolkit_internals.h"

namespace a11y {
namespace {

std::deque<Request> pending;  // interface thread only
bool selecting = false;  // the field of the Select request first in line was activated

}  // namespace

void queue_requests(std::vector<Request> requests)
{
    for (Request& request : requests) pending.push_back(std::move(request));
}

bool requests_pending() { return !pending.empty(); }

void carry_out_next_request()
{
    if (pending.empty() || ui::input_queued() || ui::activation_pending()) return;
    if (pending.front().kind == Request::Kind::Select) {
        // The field is typed in first, as a click or Enter would; the selection is then
        // set in the toolkit's edit, as arrows with Shift would set it, but at once
        // rather than a frame for each key. A field that could not be typed in is left.
        const Request& request = pending.front();
        bool typed_in = ui::select_in_text_edit(request.toolkit_id, request.start, request.end);
        if (!typed_in && !selecting) {
            ui::activate_item(request.toolkit_id, true);
            selecting = true;
            return;
        }
        selecting = false;
        pending.pop_front();
        return;
    }
    Request request = std::move(pending.front());
    pending.pop_front();
    bool typing = request.kind == Request::Kind::Type;
    ui::activate_item(request.toolkit_id, typing);
    if (!typing) return;
    // The field activated for typing, all of it selected and typed over; nothing to
    // type deletes the selection.
    ImGuiIO& io = ImGui::GetIO();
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
    std::optional<ui::TextEdit> edit = ui::active_text_edit();
    if (ui::focus_marked()) facts.focus_id = ui::keyboard_focus_id();
    else if (edit) facts.focus_id = edit->id;
    facts.active = active;
    // Offsets in the toolkit's edit buffer count its wide characters: code points here.
    if (edit) {
        facts.edited_id = edit->id;
        facts.caret = edit->caret;
        if (edit->has_selection) {
            facts.selection_start = std::min(edit->selection_start, edit->selection_end);
            facts.selection_end = std::max(edit->selection_start, edit->selection_end);
        }
    }
    if (std::optional<ui::View> view = ui::window_view(ui::CENTRAL_PANEL)) {
        facts.central_view = {view->min.x, view->min.y, view->size.x, view->size.y};
    }
    return facts;
}

}  // namespace a11y
