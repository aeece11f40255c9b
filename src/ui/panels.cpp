/*
 * Pins fixed, undecorated panels to the main viewport's work area: bars one row high at its top or
 * bottom, and a central panel in the height left over. Each begin call opens a toolkit window and
 * gives its name to the recorder; the matching end call closes it and clears the name. The central
 * pair also runs the keyboard policy, settling the focus before the screen's items and handling
 * Tab after them.
 */
#include "ui/panels.h"

#include <algorithm>

#include <imgui.h>

#include "ui/keyboard.h"
#include "ui/recorder.h"
#include "ui/widgets.h"

namespace ui {
namespace {

constexpr ImGuiWindowFlags PANEL_FLAGS = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

}  // namespace

// A 20-pixel row with a vertical padding of 8 makes a bar 36 high.
float bar_height(float row_height) { return row_height + ImGui::GetStyle().WindowPadding.y * 2; }

void begin_bar(const char* id, Edge edge, float row_height)
{
    const ImGuiViewport* view = ImGui::GetMainViewport();
    float height = bar_height(row_height);
    float y = edge == Edge::Top ? view->WorkPos.y : view->WorkPos.y + view->WorkSize.y - height;
    ImGui::SetNextWindowPos(ImVec2(view->WorkPos.x, y));
    ImGui::SetNextWindowSize(ImVec2(view->WorkSize.x, height));
    // The bars are worked with the mouse; Ctrl+Tab steps between the screens.
    ImGui::Begin(id, nullptr,
                 PANEL_FLAGS | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoNav);
    record_panel(id);
    begin_row(row_height);
}

void end_bar()
{
    end_row();
    ImGui::End();
    record_panel("");
}

void begin_central(const char* id, float top, float bottom, int screen)
{
    const ImGuiViewport* view = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(view->WorkPos.x, view->WorkPos.y + top));
    // Bars taller than the work area would make the height negative; it stops at zero.
    ImGui::SetNextWindowSize(ImVec2(view->WorkSize.x, std::max(0.0f, view->WorkSize.y - top - bottom)));
    ImGui::Begin(id, nullptr, PANEL_FLAGS);
    record_panel(id);
    record_screen(screen);
    keep_keyboard_in_central(screen);
}

void end_central()
{
    // Comes before End: it works on the current window, and only after the last item is it known
    // whether Tab found another stop.
    end_keyboard_in_central();
    ImGui::End();
    record_panel("");
}

float content_width() { return ImGui::GetContentRegionAvail().x; }

}  // namespace ui
