#include "shell/shell.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
// GLFW includes the system's GL header, with what it needs on each system.
#include <GLFW/glfw3.h>

#include "app/mining_toggle.h"
#include "app/wake.h"
#include "desktop/desktop.h"
#include "platform/platform.h"
#include "reader/window_side.h"
#include "shell/window_system.h"
#include "toolkit/draw_fingerprint.h"
#include "toolkit/toolkit_setup.h"
#include "ui/textures.h"
#include "ui/toolkit_internals.h"

namespace {

using Clock = std::chrono::steady_clock;

// Frames the toolkit needs after an input event to settle hover, press and release
// states before the loop may sleep again.
constexpr int FRAMES_AFTER_INPUT = 2;

// The window and its frame loop; the window's callbacks reach it through the window's
// user pointer.
struct Shell {
    GLFWwindow* window = nullptr;
    float scale = 1.0f;           // the content scale the toolkit and the window's size are set up for
    float reported_scale = 1.0f;  // the window's content scale as the window system last told it
    WindowOptions options{};
    std::atomic<bool> input_seen{false};
    // Set when the window's pixels may no longer be what was last presented (exposed,
    // resized, refocused, rescaled): the next frame is rendered even if it looks the same.
    bool invalidated = true;
    // Screens copy through the toolkit; the system clipboard is written after the frame.
    std::string pending_clipboard;
    bool clipboard_pending = false;
    Clock::time_point deadline{};  // the first frame is due at once
    int frames_to_settle = 0;
    std::uint64_t presented = 0;  // the fingerprint of what is on screen
    bool released_startup_memory = false;
    // What the toolkit learns of the window each frame, kept current by its callbacks.
    int width = 0, height = 0;        // the window, in screen coordinates
    int fb_width = 0, fb_height = 0;  // its framebuffer, in pixels
    int laid_out_width = 0, laid_out_height = 0;  // the window's size in the last frame
    double last_frame_time = 0;
    int x = 0, y = 0;      // the window's place on the screen
    bool focused = false;  // the window has the keyboard
    bool hidden = false;     // hidden from the tray
    bool iconified = false;  // minimised
    desktop::DesktopSide desktop;  // the tray's view and the notifications, on this thread
    const char* title = "";
    reader::WindowSide reader;  // the screen reader's side: keys through it, trees to it
    ImGuiMouseCursor cursor_shown = ImGuiMouseCursor_Arrow;
    GLFWcursor* cursors[ImGuiMouseCursor_COUNT] = {};
};

// GLFW reports errors with no window to tell them apart, so the last one waits here.
std::string last_error;

void remember_error(int, const char* description) { last_error = description ? description : "unknown error"; }

Shell& shell_of(GLFWwindow* window) { return *static_cast<Shell*>(glfwGetWindowUserPointer(window)); }

void note_input(GLFWwindow* window) { shell_of(window).input_seen.store(true); }
void on_cursor(GLFWwindow* window, double, double) { note_input(window); }
void on_button(GLFWwindow* window, int, int, int) { note_input(window); }
void on_scroll(GLFWwindow* window, double, double) { note_input(window); }
void on_key(GLFWwindow* window, int, int, int, int) { note_input(window); }
void on_char(GLFWwindow* window, unsigned int) { note_input(window); }
void on_gated_key(GLFWwindow* window, int key, int scancode, int action, int mods)
{
    reader::take_key(shell_of(window).reader, key, scancode, action, mods);
}
void on_gated_char(GLFWwindow* window, unsigned int character) { reader::take_char(shell_of(window).reader, character); }
void on_enter(GLFWwindow* window, int) { note_input(window); }
void invalidate(GLFWwindow* window)
{
    shell_of(window).invalidated = true;
    note_input(window);
}
void on_focus(GLFWwindow* window, int focused)
{
    shell_of(window).focused = focused == GLFW_TRUE;
    invalidate(window);
}
void on_iconify(GLFWwindow* window, int iconified)
{
    shell_of(window).iconified = iconified == GLFW_TRUE;
    invalidate(window);
}
void on_window_pos(GLFWwindow* window, int x, int y)
{
    shell_of(window).x = x;
    shell_of(window).y = y;
}
void on_window_size(GLFWwindow* window, int width, int height)
{
    shell_of(window).width = width;
    shell_of(window).height = height;
    invalidate(window);
}
void on_framebuffer_size(GLFWwindow* window, int width, int height)
{
    shell_of(window).fb_width = width;
    shell_of(window).fb_height = height;
    invalidate(window);
}
void on_refresh(GLFWwindow* window) { invalidate(window); }
void on_scale(GLFWwindow* window, float scale, float)
{
    shell_of(window).reported_scale = scale;
    invalidate(window);
}

// The toolkit's backend passes its window as the clipboard's user data.
void defer_clipboard(void* window, const char* text)
{
    Shell& shell = shell_of(static_cast<GLFWwindow*>(window));
    shell.pending_clipboard = text ? text : "";
    shell.clipboard_pending = true;
}

void wake_from_any_thread() { glfwPostEmptyEvent(); }

float primary_content_scale()
{
    float sx = 1.0f, sy = 1.0f;
    if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) glfwGetMonitorContentScale(monitor, &sx, &sy);
    return sx > 0.0f ? sx : 1.0f;
}

float window_content_scale(GLFWwindow* window)
{
    float sx = 1.0f, sy = 1.0f;
    glfwGetWindowContentScale(window, &sx, &sy);
    return sx > 0.0f ? sx : 1.0f;
}

void set_minimum_size(Shell& shell)
{
    glfwSetWindowSizeLimits(shell.window, scaled_size(static_cast<float>(shell.options.min_width), shell.scale),
                            scaled_size(static_cast<float>(shell.options.min_height), shell.scale), GLFW_DONT_CARE,
                            GLFW_DONT_CARE);
}

// Opens the window at the display's scale with an OpenGL 3.0 context made current.
std::optional<std::string> open_window(Shell& shell, const char* app_name, const WindowOptions& options)
{
    glfwSetErrorCallback(remember_error);
    choose_window_system();
    if (!glfwInit()) return last_error;

    shell.options = options;
    shell.scale = primary_content_scale();
    // Where the window system scales the window to its monitor (Windows), GLFW makes it
    // at its logical size times that monitor's scale; elsewhere the shell sizes it.
    bool system_scales = let_window_system_scale_window();
    float made_at = system_scales ? 1.0f : shell.scale;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    shell.window = glfwCreateWindow(scaled_size(static_cast<float>(options.width), made_at),
                                    scaled_size(static_cast<float>(options.height), made_at), app_name, nullptr,
                                    nullptr);
    if (!shell.window) return last_error;
    // From here on the window's own scale counts: that of the monitor it is on. Should
    // it differ from the one the window was made for, the first frame follows it.
    shell.reported_scale = window_content_scale(shell.window);
    if (system_scales) shell.scale = shell.reported_scale;
    set_minimum_size(shell);
    glfwMakeContextCurrent(shell.window);
    glfwGetWindowSize(shell.window, &shell.width, &shell.height);
    shell.laid_out_width = shell.width;
    shell.laid_out_height = shell.height;
    glfwGetFramebufferSize(shell.window, &shell.fb_width, &shell.fb_height);
    glfwGetWindowPos(shell.window, &shell.x, &shell.y);
    shell.focused = glfwGetWindowAttrib(shell.window, GLFW_FOCUSED) == GLFW_TRUE;
    shell.title = app_name;

    glfwSetWindowUserPointer(shell.window, &shell);
    // Ours first: the toolkit's backend chains to callbacks already installed.
    glfwSetCursorPosCallback(shell.window, on_cursor);
    glfwSetMouseButtonCallback(shell.window, on_button);
    glfwSetScrollCallback(shell.window, on_scroll);
    glfwSetKeyCallback(shell.window, on_key);
    glfwSetCharCallback(shell.window, on_char);
    glfwSetCursorEnterCallback(shell.window, on_enter);
    glfwSetWindowFocusCallback(shell.window, on_focus);
    glfwSetWindowIconifyCallback(shell.window, on_iconify);
    glfwSetWindowPosCallback(shell.window, on_window_pos);
    glfwSetWindowSizeCallback(shell.window, on_window_size);
    glfwSetFramebufferSizeCallback(shell.window, on_framebuffer_size);
    glfwSetWindowRefreshCallback(shell.window, on_refresh);
    glfwSetWindowContentScaleCallback(shell.window, on_scale);
    return std::nullopt;
}

// A picture's texture, filtered to the nearest pixel: drawn at its own size on whole
// pixels, every pixel shows as it was made.
std::uintptr_t make_texture(const ui::Pixels& pixels)
{
    GLuint texture = 0;
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, pixels.width, pixels.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels.rgba.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    return texture;
}

void release_texture(std::uintptr_t texture)
{
    auto id = static_cast<GLuint>(texture);
    glDeleteTextures(1, &id);
}

// The wallet's toolkit set-up, driven by the window's input and drawn with OpenGL.
std::optional<std::string> set_up_window_toolkit(Shell& shell)
{
    ImGuiIO& io = set_up_toolkit(shell.scale);
    if (!ImGui_ImplGlfw_InitForOpenGL(shell.window, true) || !ImGui_ImplOpenGL3_Init("#version 130")) {
        return std::string("OpenGL: no usable context for the renderer");
    }
    io.SetClipboardTextFn = defer_clipboard;
    ui::set_texture_maker({make_texture, release_texture});
    reader::attach_to_window(shell.reader, shell.window, on_gated_key, on_gated_char);
    shell.cursors[ImGuiMouseCursor_TextInput] = glfwCreateStandardCursor(GLFW_IBEAM_CURSOR);
    shell.cursors[ImGuiMouseCursor_ResizeNS] = glfwCreateStandardCursor(GLFW_VRESIZE_CURSOR);
    shell.cursors[ImGuiMouseCursor_ResizeEW] = glfwCreateStandardCursor(GLFW_HRESIZE_CURSOR);
    shell.cursors[ImGuiMouseCursor_Hand] = glfwCreateStandardCursor(GLFW_HAND_CURSOR);
    return std::nullopt;
}

// Stands in for the backend's own new frame, which asks the X server for the window's
// size (twice), its focus and the pointer every frame, and sets the cursor again: four
// round trips and a write that cost an idle frame more than all the rest of it. The
// callbacks already tell all of that, the pointer included (the backend's own callbacks
// feed the toolkit's input), so the frame takes what they stored and changes the cursor
// only when its shape changes.
void begin_window_frame(Shell& shell)
{
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(shell.width), static_cast<float>(shell.height));
    shell.laid_out_width = shell.width;
    shell.laid_out_height = shell.height;
    if (shell.width > 0 && shell.height > 0) {
        io.DisplayFramebufferScale = ImVec2(static_cast<float>(shell.fb_width) / static_cast<float>(shell.width),
                                            static_cast<float>(shell.fb_height) / static_cast<float>(shell.height));
    }
    // The clock may stand still or step back (VMs, suspend); the toolkit wants a step > 0.
    double now = glfwGetTime();
    io.DeltaTime = shell.last_frame_time > 0 ? static_cast<float>(std::max(now - shell.last_frame_time, 1e-5))
                                             : 1.0f / 60.0f;
    shell.last_frame_time = now;

    ImGuiMouseCursor cursor = ImGui::GetMouseCursor();
    if (cursor < 0 || cursor >= ImGuiMouseCursor_COUNT) cursor = ImGuiMouseCursor_Arrow;
    if (cursor != shell.cursor_shown) {
        glfwSetCursor(shell.window, shell.cursors[cursor]);  // none: the system's arrow
        shell.cursor_shown = cursor;
    }
}

// The window's content scale changed (it went to a monitor of another scale), and the
// toolkit was set up anew at it: the new atlas goes up to the GL texture, and the window
// keeps its logical size, taken from the size the last frame was laid out at. On Windows
// the system has resized the window already, to the size it suggests, which the old
// minimum size may have held back; on X11 nothing has.
void follow_scale_in_window(Shell& shell, const ScaleChange& change)
{
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
    shell.released_startup_memory = false;  // the new atlas's pixels go once it is presented
    shell.scale = change.to;
    set_minimum_size(shell);
    int width = rescaled_size(shell.laid_out_width, change);
    int height = rescaled_size(shell.laid_out_height, change);
    bool maximized = glfwGetWindowAttrib(shell.window, GLFW_MAXIMIZED) == GLFW_TRUE;
    if (!maximized && (width != shell.width || height != shell.height)) glfwSetWindowSize(shell.window, width, height);
    shell.invalidated = true;
}

// Sleeps until input, a wake-up or the deadline, but not while the toolkit still
// settles after input. Returns false once the window is to close.
bool wait_for_next_frame(Shell& shell)
{
    if (shell.frames_to_settle > 0) {
        --shell.frames_to_settle;
        glfwPollEvents();
    } else {
        double wait = std::chrono::duration<double>(shell.deadline - Clock::now()).count();
        if (wait > 0) glfwWaitEventsTimeout(wait);
        else glfwPollEvents();
    }
    if (glfwWindowShouldClose(shell.window)) return false;
    reader::after_events(shell.reader);
    if (shell.input_seen.exchange(false)) shell.frames_to_settle = FRAMES_AFTER_INPUT;
    return true;
}

// One frame of the toolkit around the frame function; returns when the next is due.
std::chrono::nanoseconds draw_toolkit_frame(Shell& shell, WalletApp& app, const FrameFunction& frame)
{
    reader::begin_reader_frame(shell.reader);
    ImGui_ImplOpenGL3_NewFrame();
    // After the renderer's first new frame, which makes its font texture, and before the
    // toolkit's, which locks the atlas.
    if (auto change = follow_content_scale(shell.reported_scale)) follow_scale_in_window(shell, *change);
    begin_window_frame(shell);
    ImGui::NewFrame();
    std::chrono::nanoseconds next = frame(app);
    ImGui::Render();
    if (reader::end_reader_frame(shell.reader, shell.title, shell.focused, shell.x, shell.y)) {
        shell.frames_to_settle = FRAMES_AFTER_INPUT;
    }
    // The toolkit takes one press or release a frame and keeps the rest queued: no
    // sleep until it has taken them all, so that every click and key acts.
    if (ui::input_queued()) shell.frames_to_settle = FRAMES_AFTER_INPUT;
    return next;
}

// Rendering under a software driver costs milliseconds: a frame that would draw
// exactly what is on screen is not drawn again.
void present_if_changed(Shell& shell)
{
    std::uint64_t fingerprint = draw_fingerprint(*ImGui::GetDrawData());
    if (!shell.invalidated && fingerprint == shell.presented) return;
    glViewport(0, 0, shell.fb_width, shell.fb_height);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(shell.window);
    shell.presented = fingerprint;
    shell.invalidated = false;
}

// Once the first frame is presented the font atlas lives in a GL texture: drop the CPU
// copy, and hand the start-up's freed heap (font rasterising, emoji bitmaps) back to
// the system.
void release_startup_memory(Shell& shell)
{
    if (shell.released_startup_memory) return;
    ImGui::GetIO().Fonts->ClearTexData();
    release_free_heap();
    shell.released_startup_memory = true;
}

void write_deferred_clipboard(Shell& shell)
{
    if (!shell.clipboard_pending) return;
    shell.clipboard_pending = false;
    glfwSetClipboardString(shell.window, shell.pending_clipboard.c_str());
}

bool window_shown(const Shell& shell) { return !shell.hidden && !shell.iconified; }

void show_window(Shell& shell)
{
    glfwShowWindow(shell.window);
    if (shell.iconified) glfwRestoreWindow(shell.window);
    glfwFocusWindow(shell.window);
    shell.hidden = false;
    shell.invalidated = true;
}

void hide_window(Shell& shell)
{
    glfwHideWindow(shell.window);
    shell.hidden = true;
}

// What the user asked from the tray, a menu or a notification.
void carry_out(Shell& shell, WalletApp& app, desktop::Request request)
{
    switch (request) {
    case desktop::Request::ToggleWindow:
        if (window_shown(shell)) hide_window(shell);
        else show_window(shell);
        break;
    case desktop::Request::ShowWindow: show_window(shell); break;
    case desktop::Request::HideWindow: hide_window(shell); break;
    case desktop::Request::ToggleMining:
        toggle_mining(app, app.mining_status.read([](const MiningStatus& m) { return m.is_mining; }));
        break;
    case desktop::Request::Quit: glfwSetWindowShouldClose(shell.window, GLFW_TRUE); break;
    }
}

}  // namespace

std::optional<std::string> run_shell(const char* app_name, const WindowOptions& options,
                                     const std::function<std::unique_ptr<WalletApp>()>& create,
                                     const FrameFunction& frame)
{
    Shell shell;
    if (auto error = open_window(shell, app_name, options)) return error;
    if (auto error = set_up_window_toolkit(shell)) return error;

    std::unique_ptr<WalletApp> app = create();
    set_frame_waker(wake_from_any_thread);
    reader::start_reading(app_name, wake_frame, shell.window);
    desktop::start_desktop(shell.window);

    while (!glfwWindowShouldClose(shell.window) && wait_for_next_frame(shell)) {
        for (desktop::Request request : desktop::take_requests()) carry_out(shell, *app, request);
        std::chrono::nanoseconds next = draw_toolkit_frame(shell, *app, frame);
        desktop::after_frame(shell.desktop, *app, {window_shown(shell), shell.focused}, Clock::now());
        present_if_changed(shell);
        release_startup_memory(shell);
        write_deferred_clipboard(shell);
        shell.deadline = Clock::now() + next;
    }
    // Workers may still be running and waking the loop: stop the wake-ups, and leave
    // the window and the toolkit standing for the process exit to take down.
    set_frame_waker(nullptr);
    desktop::end_desktop();
    return std::nullopt;
}
