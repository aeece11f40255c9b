#pragma once

// What the Windows tray shares with its tests: the messages its icon and menu send the
// window, and a record of each call it makes to the shell.

#include <vector>

#include <windows.h>
#include <shellapi.h>

namespace desktop {

inline constexpr UINT TRAY_ICON_ID = 1;
// The icon's events, sent to the window by the shell.
inline constexpr UINT TRAY_CALLBACK_MESSAGE = WM_APP + 1;
// The menu's entries are commands TRAY_FIRST_COMMAND + their place in tray_menu's list.
inline constexpr UINT TRAY_FIRST_COMMAND = 0x5A00;

struct ShellCall {
    DWORD message = 0;  // NIM_ADD, NIM_MODIFY...
    NOTIFYICONDATAW data{};
    BOOL answer = FALSE;
};

// From now on each call to Shell_NotifyIconW is kept in `into`, until it is null again.
void record_shell_calls(std::vector<ShellCall>* into);

}  // namespace desktop
