/*
 * Notes each drawn item in the attached recorder, stamped with the panel named last. A description
 * waits here until the next control or image takes it, so it is given before that item. The item
 * itself is recorded straight after it is drawn, because its rectangle, focus and id are read from
 * the toolkit's last item.
 */
#include "ui/recorder.h"

#include <utility>

#include <imgui.h>

#include "ui/toolkit_internals.h"

namespace ui {
namespace {

Recorder* recorder = nullptr;
// Kept as a bare pointer, so the name must outlive the panel's items; each item gets its own copy.
const char* current_panel = "";
std::string next_description;  // for the next control; kept only while recording

}  // namespace

// The recorder is borrowed, so it must be detached before it is destroyed; passing the returned
// pointer back restores the earlier one.
Recorder* attach_recorder(Recorder* r)
{
    next_description.clear();
    return std::exchange(recorder, r);
}

// A description never outlives its panel, so one given to a control that was not drawn
// cannot reach another.
const char* item_kind_name(ItemKind kind)
{
    switch (kind) {
    case ItemKind::Text: return "text";
    case ItemKind::Button: return "button";
    case ItemKind::Selectable: return "selectable";
    case ItemKind::Separator: return "separator";
    case ItemKind::Field: return "field";
    case ItemKind::Group: return "group";
    case ItemKind::Heading: return "heading";
    case ItemKind::Image: return "image";
    }
    return "unknown";
}

void record_panel(const char* name)
{
    current_panel = name;
    next_description.clear();
}

void record_description(std::string_view text)
{
    if (recorder) next_description = text;
}

void record_screen(int screen)
{
    if (recorder) recorder->screen = screen;
}

void record_item(ItemKind kind, std::string_view text, Style style, Rgb color, bool selected, std::string_view id,
                 bool live, bool marked)
{
    if (!recorder) return;
    ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    bool control = kind == ItemKind::Button || kind == ItemKind::Selectable || kind == ItemKind::Field;
    bool focused = control && ((ImGui::IsItemFocused() && focus_marked()) || marked);
    bool described = control || kind == ItemKind::Image;
    // The exchange empties the description, so it is used once; a text or separator drawn in
    // between leaves it waiting for its control.
    recorder->items.push_back(DrawnItem{kind, std::string(text), style, color, selected, current_panel,
                                        {min.x, min.y}, {max.x, max.y}, std::string(id), focused,
                                        control ? ImGui::GetItemID() : 0,
                                        described ? std::exchange(next_description, {}) : std::string(), live});
}

}  // namespace ui
