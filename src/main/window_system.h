#pragma once

// Picks the window system the shell opens its window on; call before glfwInit.
void choose_window_system();
