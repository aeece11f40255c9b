/*
 * Places and draws the screens' items with Dear ImGui, doing the centring that the toolkit's own
 * flow does not. A drawing function works out its size, has place_item move the cursor within the
 * innermost open layout, submits the toolkit's item, and ends with finish_item, which widens that
 * layout's extent and records the item if a recorder is attached. Rows, columns and frames are
 * kept on stacks, so they must be closed in the reverse order of opening. Fonts, scale, recorder
 * and the open panel's name are state shared by the whole file.
 */
#include "layout.h"

#include <algorithm>
#include <cfloat>

#include <imgui_internal.h>
#include <imgui_stdlib.h>

namespace ui {
namespace {

constexpr float GROUP_FRAME_MARGIN = 6.0f;

Fonts current_fonts;
float current_scale = 1.0f;
Recorder* recorder = nullptr;
// Only the pointer is kept, so a panel's id must stay valid until the panel ends.
const char* current_panel = "";
int shown_screen = -1;  // the screen the central area showed last

// The open rows and columns, innermost last; interface thread only.
struct Layout {
    enum class Kind { Row, Column, Stack } kind;  // Stack: top to bottom, as placed
    ImVec2 start;
    float size;    // a row's height (0: tops aligned), a column's width
    ImVec2 extent; // the far corner of what was placed so far
    // Keeps SameLine away from a row's first item, which would otherwise join the line of whatever
    // came before the row.
    bool first = true;
};
std::vector<Layout> layouts;

struct GroupFrame {
    ImVec2 start;
    // The least width of the content, in pixels, margins not included.
    float min_width;
};
std::vector<GroupFrame> group_frames;

ImVec4 to_vec4(Rgb c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f); }

Rgb to_rgb(const ImVec4& c)
{
    // Adding 0.5 rounds to the nearest step instead of cutting off: 0.5 becomes 127.5, then 128.
    // The clamp comes first because a value outside 0 to 1 would not fit the byte.
    auto channel = [](float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return {channel(c.x), channel(c.y), channel(c.z)};
}

Rgb text_color() { return to_rgb(ImGui::GetStyleColorVec4(ImGuiCol_Text)); }

// Puts the cursor where the next item of the innermost row or column goes.
void place_item(float width, float height)
{
    if (layouts.empty()) return;
    Layout& l = layouts.back();
    // A stack keeps the toolkit's own flow, so its items start where the cursor already is.
    if (l.kind == Layout::Kind::Stack) return;
    if (l.kind == Layout::Kind::Row) {
        if (!l.first) ImGui::SameLine();
        // A 15-pixel text in a 30-pixel row starts 7.5 pixels down. An item taller than the row,
        // or a row of size 0, gets offset 0 and starts at the row's top. SameLine supplies only
        // the x; the y is set from the row's start, so one item's offset does not carry over to
        // the next.
        float offset = std::max(0.0f, (l.size - height) * 0.5f);
        ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, l.start.y + offset));
    } else {
        float offset = std::max(0.0f, (l.size - width) * 0.5f);
        ImGui::SetCursorScreenPos(ImVec2(l.start.x + offset, ImGui::GetCursorScreenPos().y));
    }
    l.first = false;
    // The layout places every item itself; the toolkit's baseline matching after a
    // framed item would move text down a second time.
    ImGui::GetCurrentWindow()->DC.CurrLineTextBaseOffset = 0.0f;
}

void finish_item(ItemKind kind, std::string_view text, Style style, Rgb color, bool selected = false,
                 const char* id = "")
{
    // Reads the rectangle of the toolkit's last item, so no other item may be submitted between
    // the drawn one and this call.
    ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    if (!layouts.empty()) {
        ImVec2& e = layouts.back().extent;
        e = ImVec2(std::max(e.x, max.x), std::max(e.y, max.y));
    }
    if (recorder) {
        bool control = kind == ItemKind::Button || kind == ItemKind::Selectable || kind == ItemKind::Field;
        // The toolkit can hold a focused item while its marker is hidden; that does not count as
        // focused here.
        bool focused = control && ImGui::IsItemFocused() && !GImGui->NavDisableHighlight;
        recorder->items.push_back(DrawnItem{kind, std::string(text), style, color, selected, current_panel,
                                            {min.x, min.y}, {max.x, max.y}, id, focused});
    }
}

void begin_layout(Layout::Kind kind, float size)
{
    ImVec2 at = ImGui::GetCursorScreenPos();
    // The extent begins at the start corner, so a layout without items measures 0 by 0 before its
    // own size is applied.
    layouts.push_back(Layout{kind, at, size, at});
}

// Reserves the space the layout's items took, so whatever follows starts after it.
ImVec2 end_layout()
{
    Layout l = layouts.back();
    layouts.pop_back();
    float height = l.extent.y - l.start.y;
    // The requested size is a minimum: a 15-pixel text centred in a 30-pixel row reaches only 22.5
    // pixels down, yet the row must take up all 30.
    if (l.kind == Layout::Kind::Row) height = std::max(height, l.size);
    float width = l.extent.x - l.start.x;
    if (l.kind == Layout::Kind::Column) width = std::max(width, l.size);
    ImGui::SetCursorScreenPos(l.start);
    ImGui::Dummy(ImVec2(width, height));
    return ImVec2(width, height);
}

}  // namespace

void set_fonts(const Fonts& fonts) { current_fonts = fonts; }

ImFont* font_for(Style style)
{
    switch (style) {
    case Style::Heading: return current_fonts.heading;
    case Style::Mono: return current_fonts.mono;
    case Style::Balance: return current_fonts.balance;
    case Style::Body: break;
    }
    return current_fonts.body;
}

void set_scale(float content_scale) { current_scale = content_scale; }
float points(float logical) { return logical * current_scale; }

void attach_recorder(Recorder* r) { recorder = r; }

int screen_step()
{
    if (ImGui::GetIO().WantTextInput) return 0;
    // The repeat flag makes a held chord step again and again at the toolkit's key repeat rate.
    if (ImGui::IsKeyChordPressed(ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_Tab, 0, ImGuiInputFlags_Repeat)) return -1;
    if (ImGui::IsKeyChordPressed(ImGuiMod_Ctrl | ImGuiKey_Tab, 0, ImGuiInputFlags_Repeat)) return +1;
    return 0;
}

float text_height(Style style)
{
    ImFont* font = font_for(style);
    return font ? font->FontSize : ImGui::GetFontSize();
}

float text_width(std::string_view text, Style style)
{
    ImFont* font = font_for(style);
    if (!font) font = ImGui::GetFont();
    // Measures in the font the style is drawn with and without wrapping, so that the width used
    // for centring matches the text on the screen.
    return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

float button_height() { return text_height(Style::Body) + ImGui::GetStyle().FramePadding.y * 2; }
float button_width(std::string_view text)
{
    return text_width(text, Style::Body) + ImGui::GetStyle().FramePadding.x * 2;
}

void styled_label(std::string_view text, Style style, const Rgb* color)
{
    place_item(text_width(text, style), text_height(style));
    ImFont* font = font_for(style);
    if (font) ImGui::PushFont(font);
    if (color) ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(*color));
    // Read while the override is still pushed, so the recorder gets the colour the text is really
    // drawn in.
    Rgb drawn = text_color();
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (color) ImGui::PopStyleColor();
    if (font) ImGui::PopFont();
    finish_item(ItemKind::Text, text, style, drawn);
}

void heading(std::string_view text) { styled_label(text, Style::Heading); }
void label(std::string_view text) { styled_label(text, Style::Body); }
void mono_label(std::string_view text) { styled_label(text, Style::Mono); }
void colored_label(std::string_view text, Rgb color) { styled_label(text, Style::Body, &color); }

bool button(std::string_view text, std::string_view name)
{
    place_item(button_width(text), button_height());
    // The toolkit shows a label up to "###" and tells items apart by what follows it.
    std::string id(text);
    if (!name.empty()) id.append("###").append(name);
    bool clicked = ImGui::Button(id.c_str());
    finish_item(ItemKind::Button, text, Style::Body, text_color());
    return clicked;
}

bool selectable(std::string_view text, bool selected)
{
    // The size is given outright because the toolkit stretches a selectable of width 0 across the
    // space available, which would defeat the centring.
    ImVec2 size(text_width(text, Style::Body), text_height(Style::Body));
    place_item(size.x, size.y);
    std::string id(text);
    bool clicked = ImGui::Selectable(id.c_str(), selected, 0, size);
    finish_item(ItemKind::Selectable, text, Style::Body, text_color(), selected);
    return clicked;
}

void text_field(const char* name, std::string& text)
{
    place_item(ImGui::CalcItemWidth(), button_height());
    // All fields share the hidden label "##field"; the pushed name is what gives each its own id,
    // and with it its own focus and editing state.
    ImGui::PushID(name);
    ImGui::InputText("##field", &text);
    if (ImGui::IsItemActive()) {
        // The toolkit lets up, down and the page keys move the focus out of a
        // single-line field; while typing, they stay with the field and do nothing.
        for (ImGuiKey key : {ImGuiKey_UpArrow, ImGuiKey_DownArrow, ImGuiKey_PageUp, ImGuiKey_PageDown}) {
            ImGui::SetKeyOwner(key, ImGui::GetItemID());
        }
        GImGui->ActiveIdUsingNavDirMask |= (1 << ImGuiDir_Up) | (1 << ImGuiDir_Down);
    }
    ImGui::PopID();
    // Runs after the input, so the recorded text already includes what was typed in this frame.
    finish_item(ItemKind::Field, text, Style::Body, text_color(), false, name);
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
        // Drawing the line does not move the cursor. The dummy reserves its space and is also the
        // item whose rectangle finish_item reads.
        ImGui::Dummy(ImVec2(1.0f, height));
        ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, at.y), ImVec2(at.x, at.y + height),
                                            ImGui::GetColorU32(ImGuiCol_Separator));
    }
    finish_item(ItemKind::Separator, "", Style::Body, to_rgb(ImGui::GetStyleColorVec4(ImGuiCol_Separator)));
}

// A bare gap, neither placed nor finished: it is not recorded and does not widen the open layout's
// extent. The toolkit's item spacing comes on top of it.
void space(float logical) { ImGui::Dummy(ImVec2(0.0f, points(logical))); }

void copy_to_clipboard(const std::string& text) { ImGui::SetClipboardText(text.c_str()); }

bool address_row(const std::string& address, std::string_view button_text)
{
    // The row is as tall as its button, the taller item, so the address is centred on it.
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

float group_frame_margin() { return points(GROUP_FRAME_MARGIN); }

// At scale 1 the margin is 6 pixels, so content 15 pixels tall gives a frame of 27.
float group_frame_height(float content_height) { return content_height + 2 * group_frame_margin(); }

float stacked_height(std::initializer_list<float> item_heights)
{
    float total = 0.0f;
    for (float h : item_heights) total += h;
    // Gaps lie only between items: three of 20 pixels with a spacing of 4 make 68. An empty list
    // gives 0, and the size test also keeps the unsigned subtraction from wrapping.
    if (item_heights.size() > 1) total += ImGui::GetStyle().ItemSpacing.y * static_cast<float>(item_heights.size() - 1);
    return total;
}

void clipped_rows(std::size_t count, float row_height, const std::function<void(std::size_t)>& draw_row)
{
    ImGuiListClipper clipper;
    // The clipper counts from one row's top to the next, so the gap belongs in the step: rows of
    // 27 with a spacing of 4 put row 100 at 3100 pixels. Each draw_row must therefore produce
    // exactly one item of row_height, or the rows would shift while scrolling.
    clipper.Begin(static_cast<int>(count), row_height + ImGui::GetStyle().ItemSpacing.y);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) draw_row(static_cast<std::size_t>(i));
    }
}

void begin_group_frame(float min_width, float content_height)
{
    // Placed as one item of its own layout, as tall as its content will make it.
    place_item(0.0f, group_frame_height(content_height));
    // Two groups are nested: the inner one measures the content alone, the outer one turns content
    // and margins into a single toolkit item. The stack layout opened last shields the content
    // from an enclosing row, which would otherwise set it side by side.
    ImGui::BeginGroup();
    ImVec2 start = ImGui::GetCursorScreenPos();
    group_frames.push_back(GroupFrame{start, min_width});
    float m = group_frame_margin();
    ImGui::SetCursorScreenPos(ImVec2(start.x + m, start.y + m));
    ImGui::BeginGroup();
    begin_layout(Layout::Kind::Stack, 0.0f);
}

void end_group_frame()
{
    // Popped directly, as the inner group already measures the content and end_layout would
    // reserve the space again. It must be gone before finish_item, so that the frame counts
    // towards the layout around it.
    layouts.pop_back();
    ImGui::EndGroup();
    ImVec2 content_max = ImGui::GetItemRectMax();
    GroupFrame f = group_frames.back();
    group_frames.pop_back();
    float m = group_frame_margin();
    // With a margin of 6, a start at x 0, content ending at 50 and a min_width of 100, the right
    // edge is max(50, 106) + 6 = 112: 100 pixels inside, 6 on either side.
    ImVec2 max(std::max(content_max.x, f.start.x + m + f.min_width) + m, content_max.y + m);
    ImGui::SetCursorScreenPos(f.start);
    // Makes the outer group cover the margins too; its rectangle is the one finish_item reads.
    ImGui::Dummy(ImVec2(max.x - f.start.x, max.y - f.start.y));
    ImGui::EndGroup();
    const ImGuiStyle& style = ImGui::GetStyle();
    // The size is known only now, so the border is drawn after the content; being an outline, it
    // hides none of it.
    ImGui::GetWindowDrawList()->AddRect(f.start, max, ImGui::GetColorU32(ImGuiCol_Border), style.FrameRounding, 0,
                                        std::max(1.0f, style.FrameBorderSize));
    finish_item(ItemKind::Frame, "", Style::Body, to_rgb(ImGui::GetStyleColorVec4(ImGuiCol_Border)));
}

namespace {
constexpr ImGuiWindowFlags PANEL_FLAGS = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
}

float bar_height(float row_height) { return row_height + ImGui::GetStyle().WindowPadding.y * 2; }

void begin_bar(const char* id, Edge edge, float row_height)
{
    const ImGuiViewport* view = ImGui::GetMainViewport();
    float height = bar_height(row_height);
    // A bottom bar is measured up from the work area's lower edge: 40 pixels tall in an area of
    // 600, it starts at 560.
    float y = edge == Edge::Top ? view->WorkPos.y : view->WorkPos.y + view->WorkSize.y - height;
    ImGui::SetNextWindowPos(ImVec2(view->WorkPos.x, y));
    ImGui::SetNextWindowSize(ImVec2(view->WorkSize.x, height));
    // The bars are worked with the mouse; Ctrl+Tab steps between the screens.
    ImGui::Begin(id, nullptr,
                 PANEL_FLAGS | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoNav);
    current_panel = id;
    begin_row(row_height);
}

void end_bar()
{
    // The row has to close while its window is still current, since end_row submits an item.
    end_row();
    ImGui::End();
    current_panel = "";
}

namespace {

// The keyboard always works the screen: after a click on a bar the focus comes back to
// the central area once the click is over, and a new screen's Tab order starts over.
void keep_keyboard_in_central(int screen)
{
    ImGuiContext& g = *GImGui;
    ImGuiWindow* central = ImGui::GetCurrentWindow();
    if (screen != shown_screen) {
        shown_screen = screen;
        // Forgets both the control the window would return to and the one focused now, as either
        // may belong to the screen just left.
        central->NavLastIds[ImGuiNavLayer_Main] = 0;
        if (g.NavWindow == central) g.NavId = 0;
    }
    // Waits until no item is active and no mouse button is down, because taking the focus in
    // mid-click would cancel the press on the bar.
    if (g.NavWindow != central && g.ActiveId == 0 && !ImGui::IsAnyMouseDown()) ImGui::SetWindowFocus();
    // With no control focused, the toolkit starts Tab at the first control (and
    // Shift+Tab at the last) only while its marker is hidden.
    if (g.NavWindow == central && g.NavId == 0) g.NavDisableHighlight = true;
}

}  // namespace

void begin_central(const char* id, float top, float bottom, int screen)
{
    const ImGuiViewport* view = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(view->WorkPos.x, view->WorkPos.y + top));
    ImGui::SetNextWindowSize(ImVec2(view->WorkSize.x, std::max(0.0f, view->WorkSize.y - top - bottom)));
    ImGui::Begin(id, nullptr, PANEL_FLAGS);
    current_panel = id;
    // Has to follow Begin, as it takes the current window to be the central one.
    keep_keyboard_in_central(screen);
}

float content_width() { return ImGui::GetContentRegionAvail().x; }

void end_central()
{
    ImGui::End();
    current_panel = "";
}

}  // namespace ui
