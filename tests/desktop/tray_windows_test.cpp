// The notification area's icon on a real window, with the system's Shell_NotifyIconW:
// what the shell is given and answers, checked again from the shell's side with calls
// of the test's own on the same icon, and the icon's events and menu commands sent to
// the window as the shell sends them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3native.h>

#include "desktop/desktop.h"
#include "desktop/tray.h"
#include "desktop/tray_windows.h"

namespace {

using desktop::Request;
using desktop::ShellCall;

std::wstring wide(const std::string& text)
{
    std::wstring out;
    int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    out.resize(static_cast<std::size_t>(length));
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
    return out;
}

// Wine makes windows only on an X display: the ui label runs without one, and
// e2e_windows_tray runs these cases again in an X server and Wine session of their own.
bool wine_without_a_display()
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    bool wine = ntdll && GetProcAddress(ntdll, "wine_get_version");
    return wine && GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) == 0;
}

// A window of its own for each test, its tray started as the shell starts it.
struct Tray : ::testing::Test {
    void SetUp() override
    {
        if (wine_without_a_display()) GTEST_SKIP() << "Wine has no X display to make a window on";
        ASSERT_EQ(glfwInit(), GLFW_TRUE);
        glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        window = glfwCreateWindow(320, 240, "ZELK Wallet", nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        handle = glfwGetWin32Window(window);
        desktop::take_requests();
        desktop::record_shell_calls(&calls);
        desktop::start_desktop(window);
        ASSERT_TRUE(desktop::tray_shown()) << "the shell took no icon";
    }
    void TearDown() override
    {
        if (window) glfwDestroyWindow(window);
        desktop::record_shell_calls(nullptr);
    }

    // The shell asked directly, by the test, about this window's icon.
    BOOL ask_shell(DWORD message, UINT flags = 0)
    {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof(data);
        data.hWnd = handle;
        data.uID = desktop::TRAY_ICON_ID;
        data.uFlags = flags;
        return Shell_NotifyIconW(message, &data);
    }
    // An event of the icon as the shell sends it under version 4: the event in the low
    // word, the icon's id in the high word, the anchor in wparam.
    std::vector<Request> icon_event(UINT event)
    {
        SendMessageW(handle, desktop::TRAY_CALLBACK_MESSAGE, MAKEWPARAM(10, 10), MAKELPARAM(event, desktop::TRAY_ICON_ID));
        return desktop::take_requests();
    }
    std::vector<Request> command(UINT id)
    {
        SendMessageW(handle, WM_COMMAND, MAKEWPARAM(id, 0), 0);
        return desktop::take_requests();
    }
    const ShellCall& last_call() const { return calls.back(); }

    GLFWwindow* window = nullptr;
    HWND handle = nullptr;
    std::vector<ShellCall> calls;
};

TEST_F(Tray, TheIconIsAddedWithItsMessageIconAndTooltipAndVersion4)
{
    ASSERT_EQ(calls.size(), 2u);
    const ShellCall& add = calls[0];
    EXPECT_EQ(add.message, static_cast<DWORD>(NIM_ADD));
    EXPECT_TRUE(add.answer);
    EXPECT_EQ(add.data.uID, desktop::TRAY_ICON_ID);
    EXPECT_EQ(add.data.hWnd, handle);
    EXPECT_EQ(add.data.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP));
    EXPECT_EQ(add.data.uCallbackMessage, desktop::TRAY_CALLBACK_MESSAGE);
    EXPECT_NE(add.data.hIcon, nullptr);
    EXPECT_EQ(std::wstring(add.data.szTip), L"ZELK Wallet") << "the window's title until the first view";
    const ShellCall& version = calls[1];
    EXPECT_EQ(version.message, static_cast<DWORD>(NIM_SETVERSION));
    EXPECT_EQ(version.data.uVersion, static_cast<UINT>(NOTIFYICON_VERSION_4));
    EXPECT_TRUE(version.answer);

    // The shell has an icon of this window and id: adding it again is refused as a
    // duplicate, changing it is taken.
    EXPECT_FALSE(ask_shell(NIM_ADD, NIF_TIP));
    EXPECT_TRUE(ask_shell(NIM_MODIFY, NIF_TIP));
}

TEST_F(Tray, AViewGivesTheTooltipItsLinesCutToTheFieldWithoutHalfAPair)
{
    const std::string gem = "\xF0\x9F\x92\x8E";  // U+1F48E: a surrogate pair in UTF-16
    struct Row {
        std::vector<std::string> lines;
        std::wstring tip;
        const char* why;
    } rows[] = {
        {{"Balance: 1.5 ZELK", "Mining: 12.0 H/s", "Ready"}, L"Balance: 1.5 ZELK\nMining: 12.0 H/s\nReady", "one line each"},
        {{std::string(127, 'a')}, std::wstring(127, L'a'), "127 units fill the field"},
        {{std::string(130, 'a')}, std::wstring(127, L'a'), "longer is cut at 127"},
        {{std::string(125, 'a') + gem}, std::wstring(125, L'a') + L"\U0001F48E", "the pair ends on the last unit"},
        {{std::string(126, 'a') + gem}, std::wstring(126, L'a'), "the pair would be split: left out"},
    };
    for (const Row& row : rows) {
        desktop::TrayView view;
        view.lines = row.lines;
        desktop::show_tray_view(view);
        const ShellCall& call = last_call();
        EXPECT_EQ(call.message, static_cast<DWORD>(NIM_MODIFY)) << row.why;
        EXPECT_EQ(call.data.uFlags & NIF_TIP, static_cast<UINT>(NIF_TIP)) << row.why;
        EXPECT_EQ(std::wstring(call.data.szTip), row.tip) << row.why;
        EXPECT_TRUE(call.answer) << row.why;
    }
}

TEST_F(Tray, TheIconsEventsAskForTheWindow)
{
    struct Row {
        UINT event;
        std::vector<Request> asked;
        const char* why;
    } rows[] = {
        {NIN_SELECT, {Request::ToggleWindow}, "a click"},
        {NIN_KEYSELECT, {Request::ToggleWindow}, "Enter or Space on the icon"},
        {NIN_BALLOONUSERCLICK, {Request::ShowWindow}, "a click on the balloon"},
        {WM_LBUTTONUP, {}, "version 4 sends the button's release before NIN_SELECT: one toggle, not two"},
        {WM_MOUSEMOVE, {}, "a pointer passing over"},
        {NIN_BALLOONTIMEOUT, {}, "the balloon went unread"},
    };
    for (const Row& row : rows) {
        std::vector<Request> asked = icon_event(row.event);
        EXPECT_EQ(asked, row.asked) << row.why;
    }
}

TEST_F(Tray, EachMenuCommandAsksWhatItsEntryNames)
{
    const std::vector<Request> none;
    struct Row {
        bool window_shown, mining;
        Request first;
    } rows[] = {
        {true, false, Request::HideWindow},
        {false, false, Request::ShowWindow},
        {true, true, Request::HideWindow},
    };
    for (const Row& row : rows) {
        desktop::TrayView view;
        view.window_shown = row.window_shown;
        view.mining = row.mining;
        desktop::show_tray_view(view);
        const UINT first = desktop::TRAY_FIRST_COMMAND;
        EXPECT_EQ(command(first), std::vector<Request>{row.first});
        EXPECT_EQ(command(first + 1), std::vector<Request>{Request::ToggleMining});
        EXPECT_EQ(command(first + 2), none) << "the separator";
        EXPECT_EQ(command(first + 3), std::vector<Request>{Request::Quit});
        EXPECT_EQ(command(first + 4), none) << "past the last entry";
        EXPECT_EQ(command(first - 1), none) << "before the first";
    }
}

// The real popup menu, read and chosen from while it is open: a timer, which the menu's
// own loop runs, reads its entries and presses keys in it.
struct OpenMenu {
    std::vector<std::wstring> entries;  // a separator as "-"
    int tries = 0;
};
OpenMenu open_menu;
constexpr int MENU_TRIES = 100;  // 10 s in all

void CALLBACK read_and_choose(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND menu_window = FindWindowW(L"#32768", nullptr);
    if (!menu_window || !IsWindowVisible(menu_window)) {
        if (++open_menu.tries == MENU_TRIES) {
            KillTimer(nullptr, timer);
            EndMenu();
        }
        return;
    }
    KillTimer(nullptr, timer);
    HMENU menu = reinterpret_cast<HMENU>(SendMessageW(menu_window, MN_GETHMENU, 0, 0));
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        wchar_t label[64] = {};
        MENUITEMINFOW item{};
        item.cbSize = sizeof(item);
        item.fMask = MIIM_FTYPE | MIIM_ID;
        GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &item);
        GetMenuStringW(menu, static_cast<UINT>(i), label, 64, MF_BYPOSITION);
        open_menu.entries.push_back((item.fType & MFT_SEPARATOR) ? L"-" : label);
    }
    // Down to the last entry, past the separator, and Enter.
    for (int i = 0; i < 3; ++i) PostMessageW(menu_window, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(menu_window, WM_KEYDOWN, VK_RETURN, 0);
}

TEST_F(Tray, ARightClickOpensTheMenuOfTheViewAndAsksWhatIsChosen)
{
    desktop::TrayView view;
    view.window_shown = false;
    view.mining = true;
    desktop::show_tray_view(view);
    open_menu = {};
    ASSERT_NE(SetTimer(nullptr, 0, 100, read_and_choose), 0u);
    std::vector<Request> asked = icon_event(WM_CONTEXTMENU);
    EXPECT_LT(open_menu.tries, MENU_TRIES) << "the menu never opened";
    EXPECT_EQ(open_menu.entries, (std::vector<std::wstring>{L"Show ZELK Wallet", L"Stop Mining", L"-", L"Quit"}));
    EXPECT_EQ(asked, std::vector<Request>{Request::Quit});
}

TEST_F(Tray, ANoticeIsABalloonWithItsTexts)
{
    desktop::notify({"Block found", "ZELK Wallet found its first block since mining started."});
    const ShellCall& call = last_call();
    EXPECT_EQ(call.message, static_cast<DWORD>(NIM_MODIFY));
    EXPECT_EQ(call.data.uFlags, static_cast<UINT>(NIF_INFO));
    EXPECT_EQ(std::wstring(call.data.szInfoTitle), L"Block found");
    EXPECT_EQ(std::wstring(call.data.szInfo), L"ZELK Wallet found its first block since mining started.");
    // A test program has no icon of its own to give the balloon.
    EXPECT_EQ(call.data.dwInfoFlags, static_cast<DWORD>(NIIF_INFO));
    EXPECT_TRUE(call.answer);

    desktop::notify({std::string(70, 't'), std::string(300, 'b')});
    EXPECT_EQ(std::wstring(last_call().data.szInfoTitle), std::wstring(63, L't'));
    EXPECT_EQ(std::wstring(last_call().data.szInfo), std::wstring(255, L'b'));
}

TEST_F(Tray, TaskbarCreatedAddsTheIconAgainWithTheLastTooltip)
{
    desktop::TrayView view;
    view.lines = {"Balance: 2.0 ZELK"};
    desktop::show_tray_view(view);
    // As a new Explorer has no icons: the old one's gone.
    ASSERT_TRUE(ask_shell(NIM_DELETE));
    ASSERT_FALSE(ask_shell(NIM_MODIFY, NIF_TIP));
    calls.clear();

    SendMessageW(handle, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].message, static_cast<DWORD>(NIM_ADD));
    EXPECT_TRUE(calls[0].answer);
    EXPECT_EQ(std::wstring(calls[0].data.szTip), L"Balance: 2.0 ZELK");
    EXPECT_EQ(calls[1].message, static_cast<DWORD>(NIM_SETVERSION));
    EXPECT_TRUE(desktop::tray_shown());
    EXPECT_TRUE(ask_shell(NIM_MODIFY, NIF_TIP)) << "the shell has the icon again";
}

TEST_F(Tray, TheIconGoesAtTheEndAndWithTheWindow)
{
    desktop::end_desktop();
    EXPECT_FALSE(desktop::tray_shown());
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(last_call().message, static_cast<DWORD>(NIM_DELETE));
    EXPECT_TRUE(last_call().answer);
    EXPECT_FALSE(ask_shell(NIM_MODIFY, NIF_TIP)) << "the shell no longer has the icon";
    std::size_t made = calls.size();
    desktop::notify({"Mining stopped", "The node stopped mining."});
    EXPECT_EQ(calls.size(), made) << "no balloon without an icon";

    // Started again, then the window destroyed: the icon goes with it.
    desktop::start_desktop(window);
    ASSERT_TRUE(desktop::tray_shown());
    glfwDestroyWindow(window);
    window = nullptr;
    EXPECT_FALSE(desktop::tray_shown());
    EXPECT_EQ(last_call().message, static_cast<DWORD>(NIM_DELETE));
    EXPECT_TRUE(last_call().answer);
}

}  // namespace
