#include "shell.h"

#include <atomic>
#include <chrono>

#include <malloc.h>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>

#include "app/wake.h"
#include "draw_fingerprint.h"
#include "toolkit_setup.h"
#include "window_system.h"

namespace {

// Frames the toolkit needs after an input event to settle hover, press and release
// states before the loop may sleep again.
constexpr int FRAMES_AFTER_INPUT = 2;

std::string last_error;
std::atomic<bool> input_seen{false};
// Set when the window's pixels may no longer be what was last presented (exposed,
// resized, refocused, rescaled): the next frame is rendered even if it looks the same.
bool invalidated = true;
std::string pending_clipboard;
bool clipboard_pending = false;

void remember_error(int, const char* description) { last_error = description ? description : "unknown error"; }

void note_input() { input_seen.store(true); }
void on_cursor(GLFWwindow*, double, double) { note_input(); }
void on_button(GLFWwindow*, int, int, int) { note_input(); }
void on_scroll(GLFWwindow*, double, double) { note_input(); }
void on_key(GLFWwindow*, int, int, int, int) { note_input(); }
void on_char(GLFWwindow*, unsigned int) { note_input(); }
void on_enter(GLFWwindow*, int) { note_input(); }
void invalidate()
{
    invalidated = true;
    note_input();
}
void on_focus(GLFWwindow*, int) { invalidate(); }
void on_size(GLFWwindow*, int, int) { invalidate(); }
void on_refresh(GLFWwindow*) { invalidate(); }
void on_scale(GLFWwindow*, float, float) { invalidate(); }

// Screens copy through the toolkit; the system clipboard is written after the frame.
void defer_clipboard(void*, const char* text)
{
    pending_clipboard = text ? text : "";
    clipboard_pending = true;
}

void wake_from_any_thread() { glfwPostEmptyEvent(); }

float primary_content_scale()
{
    float sx = 1.0f, sy = 1.0f;
    if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) glfwGetMonitorContentScale(monitor, &sx, &sy);
    return sx > 0.0f ? sx : 1.0f;
}

int scaled(int logical, float scale) { return static_cast<int>(static_cast<float>(logical) * scale + 0.5f); }

}  // namespace

std::optional<std::string> run_shell(const char* app_name, const WindowOptions& options,
                                     const std::function<std::unique_ptr<WalletApp>()>& create,
                                     const FrameFunction& frame)
{
    glfwSetErrorCallback(remember_error);
    choose_window_system();
    if (!glfwInit()) return last_error;

    float scale = primary_content_scale();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    GLFWwindow* window =
        glfwCreateWindow(scaled(options.width, scale), scaled(options.height, scale), app_name, nullptr, nullptr);
    if (!window) return last_error;
    glfwSetWindowSizeLimits(window, scaled(options.min_width, scale), scaled(options.min_height, scale),
                            GLFW_DONT_CARE, GLFW_DONT_CARE);
    glfwMakeContextCurrent(window);

    // Ours first: the toolkit's backend chains to callbacks already installed.
    glfwSetCursorPosCallback(window, on_cursor);
    glfwSetMouseButtonCallback(window, on_button);
    glfwSetScrollCallback(window, on_scroll);
    glfwSetKeyCallback(window, on_key);
    glfwSetCharCallback(window, on_char);
    glfwSetCursorEnterCallback(window, on_enter);
    glfwSetWindowFocusCallback(window, on_focus);
    glfwSetFramebufferSizeCallback(window, on_size);
    glfwSetWindowRefreshCallback(window, on_refresh);
    glfwSetWindowContentScaleCallback(window, on_scale);

    ImGuiIO& io = set_up_toolkit(scale);
    if (!ImGui_ImplGlfw_InitForOpenGL(window, true) || !ImGui_ImplOpenGL3_Init("#version 130")) {
        return std::string("OpenGL: no usable context for the renderer");
    }
    io.SetClipboardTextFn = defer_clipboard;

    std::unique_ptr<WalletApp> app = create();
    set_frame_waker(wake_from_any_thread);

    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline = Clock::now();
    int frames_to_settle = 0;
    std::uint64_t presented = 0;
    bool released_startup_memory = false;
    while (!glfwWindowShouldClose(window)) {
        if (frames_to_settle > 0) {
            --frames_to_settle;
            glfwPollEvents();
        } else {
            double wait = std::chrono::duration<double>(deadline - Clock::now()).count();
            if (wait > 0) glfwWaitEventsTimeout(wait);
            else glfwPollEvents();
        }
        if (glfwWindowShouldClose(window)) break;
        if (input_seen.exchange(false)) frames_to_settle = FRAMES_AFTER_INPUT;

        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        std::chrono::nanoseconds next = frame(*app);
        ImGui::Render();
        // The toolkit takes one press or release a frame and keeps the rest queued: no
        // sleep until it has taken them all, so that every click and key acts.
        if (!ImGui::GetCurrentContext()->InputEventsQueue.empty()) frames_to_settle = FRAMES_AFTER_INPUT;

        // Rendering under a software driver costs milliseconds: a frame that would
        // draw exactly what is on screen is not drawn again.
        std::uint64_t fingerprint = draw_fingerprint(*ImGui::GetDrawData());
        if (invalidated || fingerprint != presented) {
            int fb_width = 0, fb_height = 0;
            glfwGetFramebufferSize(window, &fb_width, &fb_height);
            glViewport(0, 0, fb_width, fb_height);
            glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            glfwSwapBuffers(window);
            presented = fingerprint;
            invalidated = false;
        }

        if (!released_startup_memory) {
            // The font atlas now lives in a GL texture: drop the CPU copy, and hand the
            // start-up's freed heap (font rasterising, emoji bitmaps) back to the system.
            io.Fonts->ClearTexData();
            malloc_trim(0);
            released_startup_memory = true;
        }
        if (clipboard_pending) {
            clipboard_pending = false;
            glfwSetClipboardString(window, pending_clipboard.c_str());
        }
        deadline = Clock::now() + next;
    }
    // Workers may still be running and waking the loop: stop the wake-ups, and leave
    // the window and the toolkit standing for the process exit to take down.
    set_frame_waker(nullptr);
    return std::nullopt;
}
