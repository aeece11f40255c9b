/*
 * Holds the fonts and the content scale shared by the interface, and measures text with them
 * before it is drawn. Both are set from outside and then read by each measurement, so layout
 * follows a change at once.
 */
#include "ui/style.h"

#include <cfloat>

#include <imgui.h>

namespace ui {
namespace {

Fonts current_fonts;
float current_scale = 1.0f;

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

float text_height(Style style)
{
    ImFont* font = font_for(style);
    // With no font set, the size of the toolkit's current font applies.
    return font ? font->FontSize : ImGui::GetFontSize();
}

float text_width(std::string_view text, Style style)
{
    ImFont* font = font_for(style);
    if (!font) font = ImGui::GetFont();
    // FLT_MAX and a wrap width of zero measure the text unwrapped.
    return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

}  // namespace ui
