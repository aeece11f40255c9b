/* What a window of another program shows, for the package test to read installer pages
 * under Wine, where a dialog's controls are no X windows of their own:
 *   window_texts.exe TITLE [BUTTON]
 * Prints each visible control of the visible top-level window whose title begins with
 * TITLE (NSIS adds a page's subcaption, if only a space), one line
 * each: class, enabled (0/1), check box state (0/1, "-" for no check box) and text, tab
 * separated, line breaks in the text as spaces. With BUTTON, then presses the enabled
 * button of that text as a click would. Exit status 2: no such window; 3: no such button. */
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>
#include <windows.h>

static const wchar_t* wanted_title;
static HWND found_window;

/* WM_GETTEXT rather than GetWindowText, which reads no other program's control. */
static wchar_t* text_of(HWND window)
{
    DWORD_PTR length = 0;
    SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length);
    wchar_t* text = calloc(length + 2, sizeof(wchar_t));
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, length + 1, (LPARAM)text, SMTO_ABORTIFHUNG, 5000, &copied);
    return text;
}

static BOOL CALLBACK find_top(HWND window, LPARAM unused)
{
    (void)unused;
    if (!IsWindowVisible(window)) return TRUE;
    wchar_t* title = text_of(window);
    int same = wcsncmp(title, wanted_title, wcslen(wanted_title)) == 0;
    free(title);
    if (!same) return TRUE;
    found_window = window;
    return FALSE;
}

static void print_utf8(const wchar_t* text)
{
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
    char* bytes = malloc(size);
    WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, size, NULL, NULL);
    fputs(bytes, stdout);
    free(bytes);
}

static int is_check_box(HWND window)
{
    wchar_t class_name[64];
    GetClassNameW(window, class_name, 64);
    LONG type = GetWindowLongW(window, GWL_STYLE) & BS_TYPEMASK;
    return _wcsicmp(class_name, L"Button") == 0 &&
           (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE);
}

static BOOL CALLBACK print_control(HWND control, LPARAM unused)
{
    (void)unused;
    if (!IsWindowVisible(control)) return TRUE;
    wchar_t class_name[64];
    GetClassNameW(control, class_name, 64);
    wchar_t* text = text_of(control);
    for (wchar_t* c = text; *c; ++c)
        if (*c == L'\r' || *c == L'\n' || *c == L'\t') *c = L' ';
    print_utf8(class_name);
    printf("\t%d\t", IsWindowEnabled(control) ? 1 : 0);
    if (is_check_box(control))
        printf("%d\t", SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0);
    else
        fputs("-\t", stdout);
    print_utf8(text);
    fputs("\n", stdout);
    free(text);
    return TRUE;
}

static const wchar_t* wanted_button;
static HWND found_button;

static BOOL CALLBACK find_button(HWND control, LPARAM unused)
{
    (void)unused;
    wchar_t class_name[64];
    GetClassNameW(control, class_name, 64);
    if (_wcsicmp(class_name, L"Button") != 0 || !IsWindowVisible(control) || !IsWindowEnabled(control)) return TRUE;
    wchar_t* text = text_of(control);
    int same = wcscmp(text, wanted_button) == 0;
    free(text);
    if (!same) return TRUE;
    found_button = control;
    return FALSE;
}

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2 || argc > 3) {
        fputs("usage: window_texts.exe TITLE [BUTTON]\n", stderr);
        return 1;
    }
    wanted_title = argv[1];
    EnumWindows(find_top, 0);
    if (!found_window) return 2;
    EnumChildWindows(found_window, print_control, 0);
    fflush(stdout);
    if (argc == 3) {
        wanted_button = argv[2];
        EnumChildWindows(found_window, find_button, 0);
        if (!found_button) return 3;
        /* What a click sends the dialog; posted, since the page it opens may take a while. */
        PostMessageW(GetParent(found_button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(found_button), BN_CLICKED),
                     (LPARAM)found_button);
    }
    return 0;
}
