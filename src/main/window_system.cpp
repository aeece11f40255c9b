#include "main/window_system.h"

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
