// The notification area's icon, its menu and balloons, through Shell_NotifyIconW on the
// window's own thread: the shell sends the icon's events to the window, whose procedure
// is subclassed here on top of whatever was there before.

#include "desktop/tray.h"

#include <algorithm>
#include <string>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3native.h>
#include <windowsx.h>

#include "desktop/tray_windows.h"
#include "platform/wide_text_windows.h"

// What older MinGW-w64 headers may lack (all of it Vista's).
#ifndef NOTIFYICON_VERSION_4
#define NOTIFYICON_VERSION_4 4
#endif
#ifndef NIF_SHOWTIP
#define NIF_SHOWTIP 0x00000080
#endif
#ifndef NIIF_LARGE_ICON
#define NIIF_LARGE_ICON 0x00000020
#endif
#ifndef NIN_SELECT
#define NIN_SELECT (WM_USER + 0)
#endif
#ifndef NIN_KEYSELECT
#define NIN_KEYSELECT (NIN_SELECT | 0x1)
#endif
#ifndef NIN_BALLOONUSERCLICK
#define NIN_BALLOONUSERCLICK (WM_USER + 5)
#endif

namespace desktop {
namespace {

// The window's thread alone touches this: the shell's calls and the window procedure.
struct Tray {
    HWND window = nullptr;
    WNDPROC previous = nullptr;  // the procedure under ours
    void (*asked)(Request) = nullptr;
    UINT taskbar_created = 0;  // broadcast when Explorer (re)starts
    HICON icon = nullptr;          // the notification area's size
    HICON balloon_icon = nullptr;  // a large icon, null if the program has none
    bool shown = false;            // the shell took the icon
    bool version_4 = false;        // the shell sends NIN_SELECT and WM_CONTEXTMENU
    std::wstring tip;              // the tooltip the icon has, for adding it again
    TrayView view;                 // for the menu
    std::vector<ShellCall>* calls = nullptr;
};
Tray tray;

// Into one of the structure's fixed fields with its NUL; a cut never leaves half of a
// surrogate pair, which the shell would show as a box.
template <std::size_t N>
void copy_cut(const std::wstring& text, wchar_t (&field)[N])
{
    std::size_t length = std::min(text.size(), N - 1);
    if (length < text.size() && length > 0 && text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) --length;
    std::copy_n(text.data(), length, field);
    field[length] = L'\0';
}

NOTIFYICONDATAW icon_data(UINT flags)
{
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = tray.window;
    data.uID = TRAY_ICON_ID;
    data.uFlags = flags;
    return data;
}

BOOL call_shell(DWORD message, NOTIFYICONDATAW& data)
{
    BOOL answer = Shell_NotifyIconW(message, &data);
    if (tray.calls) tray.calls->push_back({message, data, answer});
    return answer;
}

HICON program_icon(int width, int height)
{
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), L"GLFW_ICON", IMAGE_ICON, width, height, 0));
}

// At start, and again when Explorer comes back: the icon with the last tooltip.
void add_icon()
{
    if (!tray.window) return;
    NOTIFYICONDATAW data = icon_data(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
    data.uCallbackMessage = TRAY_CALLBACK_MESSAGE;
    data.hIcon = tray.icon;
    copy_cut(tray.tip, data.szTip);
    // A taskbar made again without Explorer's restart (a change of scale) may keep it.
    tray.shown = call_shell(NIM_ADD, data) != FALSE || call_shell(NIM_MODIFY, data) != FALSE;
    if (!tray.shown) return;
    data.uVersion = NOTIFYICON_VERSION_4;
    tray.version_4 = call_shell(NIM_SETVERSION, data) != FALSE;
}

void remove_icon()
{
    if (!tray.shown) return;
    NOTIFYICONDATAW data = icon_data(0);
    call_shell(NIM_DELETE, data);
    tray.shown = false;
}

void ask(Request request)
{
    if (tray.asked) tray.asked(request);
}

// A command of the menu: its entry's request, if it names one.
bool choose(UINT command)
{
    std::vector<MenuEntry> entries = tray_menu(tray.view);
    if (command < TRAY_FIRST_COMMAND || command >= TRAY_FIRST_COMMAND + entries.size()) return false;
    const MenuEntry& entry = entries[command - TRAY_FIRST_COMMAND];
    if (entry.separator) return false;
    ask(entry.request);
    return true;
}

void show_menu(HWND window, int x, int y)
{
    std::vector<MenuEntry> entries = tray_menu(tray.view);
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].separator) {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        } else {
            AppendMenuW(menu, MF_STRING, TRAY_FIRST_COMMAND + i, platform::wide(entries[i].label).c_str());
        }
    }
    // Without the window in the foreground the menu stays open when clicked away from,
    // and the message after it lets it close on the next click.
    SetForegroundWindow(window);
    UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    UINT chosen = static_cast<UINT>(
        TrackPopupMenu(menu, align | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY, x, y, 0,
                       window, nullptr));
    PostMessageW(window, WM_NULL, 0, 0);
    DestroyMenu(menu);
    choose(chosen);
}

// Version 4's events carry the event in the low word and the anchor in wparam; without
// version 4 the event is the mouse's message alone.
void icon_event(HWND window, WPARAM wparam, LPARAM lparam)
{
    switch (LOWORD(lparam)) {
    case NIN_SELECT:
    case NIN_KEYSELECT: ask(Request::ToggleWindow); break;
    case NIN_BALLOONUSERCLICK: ask(Request::ShowWindow); break;
    case WM_CONTEXTMENU: show_menu(window, GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)); break;
    case WM_LBUTTONUP:
        if (!tray.version_4) ask(Request::ToggleWindow);
        break;
    case WM_RBUTTONUP:
        if (!tray.version_4) {
            POINT at{};
            GetCursorPos(&at);
            show_menu(window, at.x, at.y);
        }
        break;
    default: break;
    }
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    WNDPROC previous = tray.previous;
    if (message == TRAY_CALLBACK_MESSAGE) {
        icon_event(window, wparam, lparam);
        return 0;
    }
    if (message == WM_COMMAND && HIWORD(wparam) == 0 && lparam == 0 && choose(LOWORD(wparam))) return 0;
    if (tray.taskbar_created != 0 && message == tray.taskbar_created) add_icon();
    if (message == WM_DESTROY) remove_icon();
    LRESULT result = previous ? CallWindowProcW(previous, window, message, wparam, lparam)
                              : DefWindowProcW(window, message, wparam, lparam);
    if (message == WM_NCDESTROY) {
        tray.window = nullptr;
        tray.previous = nullptr;
    }
    return result;
}

}  // namespace

void start_tray(GLFWwindow* window, void (*asked)(Request))
{
    HWND handle = glfwGetWin32Window(window);
    if (!handle) return;
    if (!tray.icon) {
        tray.icon = program_icon(GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON));
        tray.balloon_icon = program_icon(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
        // A program without the icon resource (a test's) shows the system's.
        if (!tray.icon) tray.icon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    }
    tray.asked = asked;
    tray.taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
    // The window's title until the first view.
    wchar_t title[128] = {};
    GetWindowTextW(handle, title, static_cast<int>(std::size(title)));
    tray.tip = title;
    tray.view = {};
    if (tray.window != handle) {
        tray.window = handle;
        tray.previous = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(window_procedure)));
    }
    add_icon();
}

bool tray_shown() { return tray.shown; }

void show_tray_view(const TrayView& view)
{
    tray.view = view;
    tray.tip = platform::wide(tooltip_text(view));
    if (!tray.shown) return;
    NOTIFYICONDATAW data = icon_data(NIF_TIP | NIF_SHOWTIP);
    copy_cut(tray.tip, data.szTip);
    call_shell(NIM_MODIFY, data);
}

void notify(const Notice& notice)
{
    if (!tray.shown) return;
    NOTIFYICONDATAW data = icon_data(NIF_INFO);
    copy_cut(platform::wide(notice.summary), data.szInfoTitle);
    copy_cut(platform::wide(notice.body), data.szInfo);
    if (tray.balloon_icon) {
        data.dwInfoFlags = NIIF_USER | NIIF_LARGE_ICON;
        data.hBalloonIcon = tray.balloon_icon;
    } else {
        data.dwInfoFlags = NIIF_INFO;
    }
    call_shell(NIM_MODIFY, data);
}

// The process ends with _Exit and its window is never destroyed: without this the icon
// stays in the notification area until the mouse passes over it.
void end_tray() { remove_icon(); }

void record_shell_calls(std::vector<ShellCall>* into) { tray.calls = into; }

}  // namespace desktop
