#pragma once

// Picks the window system the shell opens its window on; call before glfwInit.
void choose_window_system();

// Asks the window system to scale the window to its monitor's content scale itself,
// where it does that best; call before glfwCreateWindow. Returns whether it will: the
// window is then made at its logical size.
bool let_window_system_scale_window();
