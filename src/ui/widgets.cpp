/*
 * Draws the screens' items through the toolkit and arranges them. A typical item is positioned by
 * place_item from the innermost open layout, submitted to the toolkit, then passed to finish_item,
 * which grows that layout over it and records it. Open layouts and groups live on two stacks
 * shared by the functions here, so each begin call needs its matching end call, innermost first.
 * Pictures also keep their textures between frames, in named slots that use the texture maker set
 * beforehand.
 */
#include "ui/widgets.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "ui/keyboard.h"
#include "ui/recorder.h"
#include "ui/textures.h"
#include "ui/toolkit_internals.h"

namespace ui {
namespace {

constexpr float GROUP_FRAME_MARGIN = 6.0f;

// The open rows and columns, innermost last; interface thread only.
struct Layout {
    // Decides what place_item does: a Row centres items vertically, a Column horizontally, and a
    // Stack leaves the cursor where the toolkit put it.
    enum class Kind { Row, Column, Stack } kind;  // Stack: top to bottom, as placed
    ImVec2 start;
    float size;    // a row's height (0: tops aligned), a column's width
    // Starts equal to `start`, so a layout without items measures zero before any minimum applies.
    ImVec2 extent; // the far corner of what was placed so far
    // Until the first item is placed, a row must not call SameLine, which would put it beside
    // whatever was drawn before the row.
    bool first = true;
};
std::vector<Layout> layouts;

// What end_group needs from begin_group: the outline's top left corner, outside the margin, and
// the least content width, without margins.
struct Group {
    ImVec2 start;
    float min_width;
};
std::vector<Group> groups;

ImVec4 to_vec4(Rgb c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f); }

Rgb to_rgb(const ImVec4& c)
{
    // Adding 0.5 before the cast rounds to nearest: 0.5 gives 127.5, then 128, and 1.0 gives 255.
    // The clamp keeps the value within what a byte holds.
    auto channel = [](float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return {channel(c.x), channel(c.y), channel(c.z)};
}

Rgb text_color() { return to_rgb(ImGui::GetStyleColorVec4(ImGuiCol_Text)); }

// Puts the cursor where the next item of the innermost row or column goes.
void place_item(float width, float height)
{
    // Outside a layout, as in a stack, the toolkit's own cursor already stands where the item
    // goes.
    if (layouts.empty()) return;
    Layout& l = layouts.back();
    if (l.kind == Layout::Kind::Stack) return;
    if (l.kind == Layout::Kind::Row) {
        if (!l.first) ImGui::SameLine();
        // A 20-pixel item in a 30-pixel row starts 5 pixels down. An item taller than the row, or
        // a row of size 0, gives offset 0, so the item starts at the row's top.
        float offset = std::max(0.0f, (l.size - height) * 0.5f);
        ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, l.start.y + offset));
    } else {
        float offset = std::max(0.0f, (l.size - width) * 0.5f);
        ImGui::SetCursorScreenPos(ImVec2(l.start.x + offset, ImGui::GetCursorScreenPos().y));
    }
    l.first = false;
    // The layout places every item itself; the toolkit's baseline matching after a
    // framed item would move text down a second time.
    drop_baseline_offset();
}

// Grows the innermost layout over the item the toolkit placed last.
void extend_layout()
{
    if (layouts.empty()) return;
    // The toolkit only knows its last item, so this has to run before another one is submitted.
    ImVec2 max = ImGui::GetItemRectMax();
    ImVec2& e = layouts.back().extent;
    e = ImVec2(std::max(e.x, max.x), std::max(e.y, max.y));
}

// Call it straight after the toolkit's item, since extend_layout measures that one. `color` is the
// colour the item was drawn in, which the caller reads while it still applies.
void finish_item(ItemKind kind, std::string_view text, Style style, Rgb color, bool selected = false,
                 std::string_view id = {}, bool live = false, bool marked = false)
{
    extend_layout();
    record_item(kind, text, style, color, selected, id, live, marked);
}

void begin_layout(Layout::Kind kind, float size)
{
    ImVec2 at = ImGui::GetCursorScreenPos();
    layouts.push_back(Layout{kind, at, size, at});
}

// Reserves the space the layout's items took, so whatever follows starts after it.
ImVec2 end_layout()
{
    Layout l = layouts.back();
    layouts.pop_back();
    float height = l.extent.y - l.start.y;
    // A 20-pixel item centred in a 30-pixel row ends 25 pixels below the start; the row still
    // takes its full 30, so what follows does not move up into it.
    if (l.kind == Layout::Kind::Row) height = std::max(height, l.size);
    float width = l.extent.x - l.start.x;
    if (l.kind == Layout::Kind::Column) width = std::max(width, l.size);
    // Going back to the start and submitting one Dummy of the whole size makes the toolkit see the
    // layout as a single item and advance its cursor past it.
    ImGui::SetCursorScreenPos(l.start);
    ImGui::Dummy(ImVec2(width, height));
    return ImVec2(width, height);
}

}  // namespace

float button_height() { return text_height(Style::Body) + ImGui::GetStyle().FramePadding.y * 2; }
float button_width(std::string_view text)
{
    return text_width(text, Style::Body) + ImGui::GetStyle().FramePadding.x * 2;
}

namespace {

void draw_text(ItemKind kind, std::string_view text, Style style, const Rgb* color, std::string_view id,
               bool live = false)
{
    place_item(text_width(text, style), text_height(style));
    ImFont* font = font_for(style);
    if (font) ImGui::PushFont(font);
    if (color) ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(*color));
    // Read while the pushed colour is in force, so the recorded colour is the drawn one, given or
    // default.
    Rgb drawn = text_color();
    // The end pointer is needed because a string_view need not end in a null character.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (color) ImGui::PopStyleColor();
    if (font) ImGui::PopFont();
    finish_item(kind, text, style, drawn, false, id, live);
}

}  // namespace

void styled_label(std::string_view text, Style style, const Rgb* color, std::string_view id)
{
    draw_text(ItemKind::Text, text, style, color, id);
}

void live_label(std::string_view text, std::string_view id, const Rgb* color)
{
    draw_text(ItemKind::Text, text, Style::Body, color, id, true);
}

void heading(std::string_view text) { draw_text(ItemKind::Heading, text, Style::Heading, nullptr, {}); }
void label(std::string_view text, std::string_view id) { styled_label(text, Style::Body, nullptr, id); }
void mono_label(std::string_view text) { styled_label(text, Style::Mono); }
void colored_label(std::string_view text, Rgb color, std::string_view id)
{
    styled_label(text, Style::Body, &color, id);
}

bool button(std::string_view text, std::string_view id)
{
    place_item(button_width(text), button_height());
    // The toolkit shows a label up to "###" and tells items apart by what follows it.
    std::string label_then_id(text);
    // For example, "Start" with id "mine" becomes "Start###mine": only "Start" is shown, and the
    // identity stays when the text turns to "Stop". Without an id, two buttons of the same text in
    // one window would share an identity.
    if (!id.empty()) label_then_id.append("###").append(id);
    bool clicked = ImGui::Button(label_then_id.c_str());
    finish_item(ItemKind::Button, text, Style::Body, text_color());
    return clicked;
}

void describe_next(std::string_view text) { record_description(text); }

bool page_tab(std::string_view text, bool selected)
{
    ImVec2 size(text_width(text, Style::Body), text_height(Style::Body));
    place_item(size.x, size.y);
    std::string id(text);
    // The explicit size keeps the tab as wide as its text; with width 0 a selectable stretches
    // over the available width.
    bool clicked = ImGui::Selectable(id.c_str(), selected, 0, size);
    // The bar is no window of the toolkit's keyboard navigation, which would draw it.
    bool marked = selected && tab_list_marked();
    if (marked) mark_last_item_focused();
    finish_item(ItemKind::Selectable, text, Style::Body, text_color(), selected, {}, false, marked);
    return clicked;
}

void text_field(const char* id, std::string& text)
{
    place_item(ImGui::CalcItemWidth(), button_height());
    // Every field has the same hidden label, "##field", so the pushed id is what gives each its
    // own identity.
    ImGui::PushID(id);
    ImGui::InputText("##field", &text);
    // Asks about the item just submitted, so it has to follow InputText directly.
    if (ImGui::IsItemActive()) {
        // The toolkit lets up, down and the page keys move the focus out of a
        // single-line field; while typing, they stay with the field and do nothing.
        keep_keys_for_current_item({ImGuiKey_UpArrow, ImGuiKey_DownArrow, ImGuiKey_PageUp, ImGuiKey_PageDown});
    }
    ImGui::PopID();
    finish_item(ItemKind::Field, text, Style::Body, text_color(), false, id);
}

void separator()
{
    if (layouts.empty() || layouts.back().kind != Layout::Kind::Row) {
        ImGui::Separator();
    } else {
        // In a row the separator is a vertical line as tall as the row.
        float height = layouts.back().size > 0 ? layouts.back().size : text_height(Style::Body);
        place_item(1.0f, height);
        ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(1.0f, height));
        ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, at.y), ImVec2(at.x, at.y + height),
                                            ImGui::GetColorU32(ImGuiCol_Separator));
    }
    finish_item(ItemKind::Separator, "", Style::Body, to_rgb(ImGui::GetStyleColorVec4(ImGuiCol_Separator)));
}

void space(float logical) { ImGui::Dummy(ImVec2(0.0f, points(logical))); }

void copy_to_clipboard(const std::string& text) { ImGui::SetClipboardText(text.c_str()); }

bool address_row(const std::string& address, std::string_view button_text)
{
    // The row is as tall as the button, its taller item in the usual styles, so the address is
    // centred against it.
    begin_row(button_height());
    mono_label(address);
    bool clicked = button(button_text);
    if (clicked) copy_to_clipboard(address);
    end_row();
    return clicked;
}

void begin_row(float height) { begin_layout(Layout::Kind::Row, height); }
void end_row() { end_layout(); }
void begin_column(float width) { begin_layout(Layout::Kind::Column, width); }
void end_column() { end_layout(); }

float group_margin() { return points(GROUP_FRAME_MARGIN); }

float group_height(float content_height) { return content_height + 2 * group_margin(); }

float stacked_height(std::initializer_list<float> item_heights)
{
    float total = 0.0f;
    for (float h : item_heights) total += h;
    // Gaps lie between items only: heights 20, 10 and 5 with a spacing of 4 give 35 + 8 = 43. The
    // check also keeps an empty list from wrapping size() - 1 around.
    if (item_heights.size() > 1) total += ImGui::GetStyle().ItemSpacing.y * static_cast<float>(item_heights.size() - 1);
    return total;
}

void clipped_rows(std::size_t count, float row_height, const std::function<void(std::size_t)>& draw_row)
{
    ImGuiListClipper clipper;
    // The clipper needs the distance from one row's top to the next, so the gap is added. Rows
    // drawn at another height would drift from the places it computes.
    clipper.Begin(static_cast<int>(count), row_height + ImGui::GetStyle().ItemSpacing.y);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) draw_row(static_cast<std::size_t>(i));
    }
}

void begin_stack(float content_height)
{
    // The outer layout places the stack before its own is pushed, as place_item looks at the
    // innermost one. The toolkit's group then makes all the content one item.
    place_item(0.0f, content_height);
    ImGui::BeginGroup();
    begin_layout(Layout::Kind::Stack, 0.0f);
}

void end_stack()
{
    // Popped without end_layout, since EndGroup already reserves the space; after that,
    // extend_layout grows the outer layout over the whole stack.
    layouts.pop_back();
    ImGui::EndGroup();
    extend_layout();
}

namespace {

// A picture's texture, kept until its content or the scale changes; interface thread only.
struct PictureSlot {
    std::string content;
    float scale = 0.0f;
    std::uintptr_t texture = 0;
    int width = 0, height = 0;
};
// The transparent comparison lets picture look a slot up by string_view without building a string.
std::map<std::string, PictureSlot, std::less<>> picture_slots;
TextureMaker texture_maker;

}  // namespace

void set_texture_maker(TextureMaker maker)
{
    texture_maker = maker;
    // Forgotten slots make each picture drawn later ask the new maker for its texture.
    picture_slots.clear();
}

void picture(std::string_view slot, std::string_view content, const std::function<Pixels(float scale)>& make,
             std::string_view name, std::string_view description)
{
    float scale = points(1.0f);
    auto it = picture_slots.find(slot);
    // Content and scale together decide whether the pixels can be reused, so in a frame where
    // neither changed, `make` is not called.
    if (it == picture_slots.end() || it->second.content != content || it->second.scale != scale) {
        if (it != picture_slots.end() && it->second.texture != 0) texture_maker.release(it->second.texture);
        Pixels pixels = make(scale);
        PictureSlot made{std::string(content), scale, 0, pixels.width, pixels.height};
        // Without a maker, or with an empty picture, the texture stays 0. The slot is stored all
        // the same, so it is not tried again until content, scale or maker changes.
        if (texture_maker.make && pixels.width > 0 && pixels.height > 0) made.texture = texture_maker.make(pixels);
        it = picture_slots.insert_or_assign(std::string(slot), std::move(made)).first;
    }
    const PictureSlot& shown = it->second;
    ImVec2 size(static_cast<float>(shown.width), static_cast<float>(shown.height));
    place_item(size.x, size.y);
    // On whole pixels, so that each of its pixels is one of the screen's.
    ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(std::floor(at.x), std::floor(at.y)));
    if (shown.texture != 0) {
        ImGui::Image(reinterpret_cast<ImTextureID>(shown.texture), size);
    } else {
        // Keeps the picture's place, so the layout does not depend on a texture being there.
        ImGui::Dummy(size);
    }
    // Before finish_item, as a description belongs to the next item recorded.
    record_description(description);
    finish_item(ItemKind::Image, name, Style::Body, text_color());
}

void line_plot(const std::vector<double>& values, float width, float height, std::string_view name)
{
    ImVec2 size(points(width), points(height));
    place_item(size.x, size.y);
    ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(size);
    const ImGuiStyle& style = ImGui::GetStyle();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRect(at, ImVec2(at.x + size.x, at.y + size.y), ImGui::GetColorU32(ImGuiCol_Border), style.FrameRounding,
                  0, std::max(1.0f, style.FrameBorderSize));
    if (!values.empty()) {
        auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
        double span = *highest - *lowest;
        float inset = points(4.0f);
        float left = at.x + inset, right = at.x + size.x - inset;
        float top = at.y + inset, bottom = at.y + size.y - inset;
        std::vector<ImVec2> line;
        // Room for two points even with one value, as a second is added below.
        line.reserve(std::max<std::size_t>(values.size(), 2));
        for (std::size_t i = 0; i < values.size(); ++i) {
            float x = values.size() == 1 ? left
                                         : left + (right - left) * static_cast<float>(i) /
                                                      static_cast<float>(values.size() - 1);
            // A steady rate is a level line through the middle.
            float y = span > 0.0 ? bottom - (bottom - top) * static_cast<float>((values[i] - *lowest) / span)
                                 : (top + bottom) * 0.5f;
            line.emplace_back(x, y);
        }
        // A single value becomes a level line from the left edge to the right, as one point alone
        // draws nothing.
        if (line.size() == 1) line.emplace_back(right, line.front().y);
        draw->AddPolyline(line.data(), static_cast<int>(line.size()), ImGui::GetColorU32(ImGuiCol_PlotLines), 0,
                          points(1.5f));
    }
    finish_item(ItemKind::Image, name, Style::Body, text_color());
}

void begin_group(float min_width, float content_height)
{
    // Placed as one item of its own layout, as tall as its content will make it.
    place_item(0.0f, group_height(content_height));
    ImGui::BeginGroup();
    ImVec2 start = ImGui::GetCursorScreenPos();
    groups.push_back(Group{start, min_width});
    float m = group_margin();
    ImGui::SetCursorScreenPos(ImVec2(start.x + m, start.y + m));
    // This inner group holds only the content, so end_group can measure it apart from the margin.
    ImGui::BeginGroup();
    begin_layout(Layout::Kind::Stack, 0.0f);
}

void end_group()
{
    layouts.pop_back();
    ImGui::EndGroup();
    ImVec2 content_max = ImGui::GetItemRectMax();
    Group f = groups.back();
    groups.pop_back();
    float m = group_margin();
    // With start 100, margin 6, min_width 200 and content ending at 250, the right edge is
    // max(250, 306) + 6 = 312.
    ImVec2 max(std::max(content_max.x, f.start.x + m + f.min_width) + m, content_max.y + m);
    ImGui::SetCursorScreenPos(f.start);
    // Spans the outline including its margins, so the outer group, and with it the surrounding
    // layout, takes the full size.
    ImGui::Dummy(ImVec2(max.x - f.start.x, max.y - f.start.y));
    ImGui::EndGroup();
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::GetWindowDrawList()->AddRect(f.start, max, ImGui::GetColorU32(ImGuiCol_Border), style.FrameRounding, 0,
                                        std::max(1.0f, style.FrameBorderSize));
    finish_item(ItemKind::Group, "", Style::Body, to_rgb(ImGui::GetStyleColorVec4(ImGuiCol_Border)));
}

}  // namespace ui
