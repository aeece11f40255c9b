#include "layout.h"

#include <algorithm>

#include <imgui_internal.h>

namespace ui {
namespace {

Fonts current_fonts;
float current_scale = 1.0f;
Recorder* recorder = nullptr;
const char* current_panel = "";

struct Row {
    float top;
    float height;  // 0: tops aligned
    float bottom;
    float start_x;
    bool first = true;
};
std::vector<Row> rows;  // interface thread only

ImVec4 to_vec4(Rgb c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f); }

Rgb to_rgb(const ImVec4& c)
{
    auto channel = [](float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return {channel(c.x), channel(c.y), channel(c.z)};
}

// Puts the cursor where the next item of the innermost row goes.
void place_item(float item_height)
{
    if (rows.empty()) return;
    Row& row = rows.back();
    if (!row.first) ImGui::SameLine();
    row.first = false;
    float offset = row.height > 0 ? std::max(0.0f, (row.height - item_height) * 0.5f) : 0.0f;
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, row.top + offset));
    // The row centres every item itself; the toolkit's baseline matching after a
    // framed item would move text down a second time.
    ImGui::GetCurrentWindow()->DC.CurrLineTextBaseOffset = 0.0f;
}

void finish_item(ItemKind kind, std::string_view text, Style style, Rgb color, bool selected = false)
{
    if (!rows.empty()) rows.back().bottom = std::max(rows.back().bottom, ImGui::GetItemRectMax().y);
    if (recorder) {
        recorder->items.push_back(DrawnItem{kind, std::string(text), style, color, selected, current_panel,
                                            ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
    }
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

float text_height(Style style)
{
    ImFont* font = font_for(style);
    return font ? font->FontSize : ImGui::GetFontSize();
}

float button_height() { return text_height(Style::Body) + ImGui::GetStyle().FramePadding.y * 2; }

void styled_label(std::string_view text, Style style, const Rgb* color)
{
    place_item(text_height(style));
    ImFont* font = font_for(style);
    if (font) ImGui::PushFont(font);
    if (color) ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(*color));
    Rgb drawn = to_rgb(ImGui::GetStyleColorVec4(ImGuiCol_Text));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (color) ImGui::PopStyleColor();
    if (font) ImGui::PopFont();
    finish_item(ItemKind::Text, text, style, drawn);
}

void heading(std::string_view text) { styled_label(text, Style::Heading); }
void label(std::string_view text) { styled_label(text, Style::Body); }
void mono_label(std::string_view text) { styled_label(text, Style::Mono); }
void colored_label(std::string_view text, Rgb color) { styled_label(text, Style::Body, &color); }

bool button(std::string_view text)
{
    place_item(button_height());
    std::string id(text);
    bool clicked = ImGui::Button(id.c_str());
    finish_item(ItemKind::Button, text, Style::Body, to_rgb(ImGui::GetStyleColorVec4(ImGuiCol_Text)));
    return clicked;
}

bool selectable(std::string_view text, bool selected)
{
    place_item(text_height(Style::Body));
    std::string id(text);
    ImVec2 size = ImGui::CalcTextSize(id.c_str());
    bool clicked = ImGui::Selectable(id.c_str(), selected, 0, size);
    finish_item(ItemKind::Selectable, text, Style::Body, to_rgb(ImGui::GetStyleColorVec4(ImGuiCol_Text)), selected);
    return clicked;
}

void separator()
{
    if (rows.empty()) {
        ImGui::Separator();
    } else {
        // In a row the separator is a vertical line as tall as the row.
        float height = rows.back().height > 0 ? rows.back().height : text_height(Style::Body);
        place_item(height);
        ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(1.0f, height));
        ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, at.y), ImVec2(at.x, at.y + height),
                                            ImGui::GetColorU32(ImGuiCol_Separator));
    }
    finish_item(ItemKind::Separator, "", Style::Body, to_rgb(ImGui::GetStyleColorVec4(ImGuiCol_Separator)));
}

void space(float logical) { ImGui::Dummy(ImVec2(0.0f, points(logical))); }

void begin_row(float height)
{
    ImVec2 at = ImGui::GetCursorScreenPos();
    rows.push_back(Row{at.y, height, at.y, at.x});
}

void end_row()
{
    Row row = rows.back();
    rows.pop_back();
    // Reserve the row's full height so whatever follows starts below it.
    ImGui::SetCursorScreenPos(ImVec2(row.start_x, row.top));
    ImGui::Dummy(ImVec2(0.0f, std::max(row.height, row.bottom - row.top)));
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
    float y = edge == Edge::Top ? view->WorkPos.y : view->WorkPos.y + view->WorkSize.y - height;
    ImGui::SetNextWindowPos(ImVec2(view->WorkPos.x, y));
    ImGui::SetNextWindowSize(ImVec2(view->WorkSize.x, height));
    ImGui::Begin(id, nullptr, PANEL_FLAGS | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    current_panel = id;
    begin_row(row_height);
}

void end_bar()
{
    end_row();
    ImGui::End();
    current_panel = "";
}

void begin_central(const char* id, float top, float bottom)
{
    const ImGuiViewport* view = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(view->WorkPos.x, view->WorkPos.y + top));
    ImGui::SetNextWindowSize(ImVec2(view->WorkSize.x, std::max(0.0f, view->WorkSize.y - top - bottom)));
    ImGui::Begin(id, nullptr, PANEL_FLAGS);
    current_panel = id;
}

void end_central()
{
    ImGui::End();
    current_panel = "";
}

}  // namespace ui
