// The floor under the wallet: the same window shell, GL context and toolkit, set up as
// the wallet sets them up, doing nothing. It opens a 900 × 700 window titled "Bare
// stack", builds the toolkit's own font after the window is mapped (and, as the wallet
// does, drops the atlas' CPU copy and trims the heap after the upload), runs one empty
// toolkit frame a second through the toolkit's stock GLFW backend, and presents only
// when the draw data changed. What it costs to start, in memory and idle is what the
// wallet would cost if its own code cost nothing.
//   bare_stack [--label]
// --label draws one line of text too, so that the GL driver also compiles what drawing
// anything at all needs.
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <GLFW/glfw3.h>

#include <cstdlib>
#include <cstring>

#include <malloc.h>

#include "shell/window_system.h"
#include "toolkit/draw_fingerprint.h"

namespace {

bool invalidated = true;

void invalidate(GLFWwindow*) { invalidated = true; }
void invalidate_size(GLFWwindow*, int, int) { invalidated = true; }

}  // namespace

int main(int argc, char** argv)
{
    bool label = argc > 1 && std::strcmp(argv[1], "--label") == 0;
    choose_window_system();
    if (!glfwInit()) return 1;
    float scale = 1.0f, unused = 1.0f;
    if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) glfwGetMonitorContentScale(monitor, &scale, &unused);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    GLFWwindow* window = glfwCreateWindow(static_cast<int>(900 * scale + 0.5f), static_cast<int>(700 * scale + 0.5f),
                                          "Bare stack", nullptr, nullptr);
    if (!window) return 1;
    glfwMakeContextCurrent(window);
    glfwSetWindowRefreshCallback(window, invalidate);
    glfwSetFramebufferSizeCallback(window, invalidate_size);

    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ImGui::GetStyle().ScaleAllSizes(scale);
    ImFontConfig font;
    font.SizePixels = 13.0f * scale;
    io.Fonts->AddFontDefault(&font);
    if (!ImGui_ImplGlfw_InitForOpenGL(window, true) || !ImGui_ImplOpenGL3_Init("#version 130")) return 1;

    std::uint64_t presented = 0;
    bool released = false;
    double deadline = 0;
    while (!glfwWindowShouldClose(window)) {
        double wait = deadline - glfwGetTime();
        if (wait > 0) glfwWaitEventsTimeout(wait);
        else glfwPollEvents();

        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        if (label) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::Begin("Bare stack", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize);
            ImGui::TextUnformatted("Bare stack");
            ImGui::End();
        }
        ImGui::Render();
        std::uint64_t fingerprint = draw_fingerprint(*ImGui::GetDrawData());
        if (invalidated || fingerprint != presented) {
            int width = 0, height = 0;
            glfwGetFramebufferSize(window, &width, &height);
            glViewport(0, 0, width, height);
            glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            glfwSwapBuffers(window);
            presented = fingerprint;
            invalidated = false;
        }
        if (!released) {
            io.Fonts->ClearTexData();
            malloc_trim(0);
            released = true;
        }
        deadline = glfwGetTime() + 1.0;
    }
    std::_Exit(0);
}
