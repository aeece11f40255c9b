#include "toolkit_setup.h"

#include "fonts.h"
#include "screens/layout.h"

ImGuiIO& set_up_toolkit(float scale)
{
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ImGui::GetStyle().ScaleAllSizes(scale);
    ui::set_scale(scale);
    load_fonts(*io.Fonts, scale);
    return io;
}
