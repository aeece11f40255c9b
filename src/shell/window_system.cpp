#include "shell/window_system.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

void choose_window_system()
{
    // Wayland sessions get the window through XWayland: the compositor decorates it and
    // bridges the clipboard, and sizes and scale are the X11 ones the shell works in on
    // every release. Only GLFW 3.4 and later can pick Wayland itself, and has the hint.
#if defined(GLFW_PLATFORM) && defined(GLFW_PLATFORM_X11) && defined(__linux__)
    glfwInitHint(GLFW_PLATFORM, GLFW_PLATFORM_X11);
#endif
}

bool let_window_system_scale_window()
{
    // Windows resizes a window that crosses to a monitor of another scale to the size it
    // suggests, placed where the pointer drags it, so that it does not bounce between
    // the two monitors. X11 windows are sized by the shell: GLFW would scale them by
    // the scale it read at start, rounded down.
#if defined(_WIN32)
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
    return true;
#else
    return false;
#endif
}
