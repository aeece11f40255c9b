#include "toolkit/toolkit_setup.h"

#include "toolkit/fonts.h"
#include "ui/style.h"
#include "ui/toolkit_internals.h"

namespace {

// The style as the toolkit made it, at scale 1. Each scale is made from this one:
// scaling a scaled style again would compound the rounding, and never return to 1.
ImGuiStyle unscaled_style;
float toolkit_scale = 1.0f;

void set_up_at_scale(float scale)
{
    ImGui::GetStyle() = unscaled_style;
    ImGui::GetStyle().ScaleAllSizes(scale);
    ui::set_scale(scale);
    load_fonts(*ImGui::GetIO().Fonts, scale);
    toolkit_scale = scale;
}

}  // namespace

ImGuiIO& set_up_toolkit(float scale)
{
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // Tab, the arrows, Space and Enter work every control. Ctrl+Tab steps between the
    // screens, so the toolkit's own window switcher gives it up.
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    ui::turn_off_window_switching_keys();
    unscaled_style = ImGui::GetStyle();
    set_up_at_scale(scale);
    return io;
}

std::optional<ScaleChange> follow_content_scale(float scale)
{
    if (scale == toolkit_scale || !(scale > 0.0f)) return std::nullopt;
    ScaleChange change{toolkit_scale, scale};
    set_up_at_scale(scale);
    return change;
}

int scaled_size(float logical, float scale) { return static_cast<int>(logical * scale + 0.5f); }

int rescaled_size(int pixels, const ScaleChange& change)
{
    return scaled_size(static_cast<float>(pixels) / change.from, change.to);
}
