#include "desktop/tray.h"

namespace desktop {

void start_tray(GLFWwindow*, void (*)(Request)) {}
bool tray_shown() { return false; }
void show_tray_view(const TrayView&) {}
void notify(const Notice&) {}
void end_tray() {}

}  // namespace desktop
