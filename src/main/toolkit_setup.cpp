#include "main/toolkit_setup.h"

#include <imgui_internal.h>

#include "main/fonts.h"
#include "ui/style.h"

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
    ImGui::GetCurrentContext()->ConfigNavWindowingKeyNext = 0;
    ImGui::GetCurrentContext()->ConfigNavWindowingKeyPrev = 0;
    ImGui::GetStyle().ScaleAllSizes(scale);
    ui::set_scale(scale);
    load_fonts(*io.Fonts, scale);
    return io;
}
