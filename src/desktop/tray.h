#pragma once

// The system's side of the tray and notifications, one file for each system: the
// StatusNotifierItem, its dbusmenu and org.freedesktop.Notifications on the session bus
// (Linux), the notification area's icon and balloons (Windows).

#include "desktop/notices.h"
#include "desktop/tray_view.h"

struct GLFWwindow;

namespace desktop {

// Starts watching for a tray host, showing the icon while one runs; `asked` receives what
// the user asks, on whatever thread the system tells it.
void start_tray(GLFWwindow* window, void (*asked)(Request));
// Whether a host shows the icon now: only then is a view worth handing over.
bool tray_shown();
// The tooltip and menu to show from now on.
void show_tray_view(const TrayView& view);
// A notification, replacing the wallet's last one where the system can.
void notify(const Notice& notice);
// Takes the icon away before the process ends.
void end_tray();

}  // namespace desktop
