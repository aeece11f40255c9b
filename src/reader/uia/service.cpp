// The Windows side of the screen reader's service: UI Automation asks the window itself
// for its root (WM_GETOBJECT), so nothing is built, and no tree is recorded, until a
// reader or another client asks. Readers take the keyboard before the window does on
// Windows: keys are never offered.

#include "reader/service.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3native.h>

#include "reader/uia/events.h"
#include "reader/uia/objects.h"
#include "reader/uia/state.h"

namespace reader {
namespace {

// The window's one service: its procedure and the providers reach it from here alone.
Served served;

// UI Automation made known to the process before a reader first asks the window:
// without it, a reader can take the window for one that answers MSAA only. Only once a
// reader says it runs, so that a wallet that is never read loads none of it.
void ready_for_a_reader()
{
    if (served.ready_for_a_reader || !uia::screen_reader_running()) return;
    served.ready_for_a_reader = true;
    if (const uia::Functions* uia = uia::functions()) uia->UiaLookupId(0 /* a property */, &uia::NAME_PROPERTY_GUID);
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // UI Automation's own request, and MSAA's for the client area, which UI Automation's
    // bridge answers from the same provider.
    if (message == WM_GETOBJECT && (static_cast<LONG>(lparam) == uia::ROOT_OBJECT_ID ||
                                    static_cast<LONG>(lparam) == static_cast<LONG>(OBJID_CLIENT))) {
        if (const uia::Functions* uia = uia::functions()) {
            IRawElementProviderSimple* root = uia_root(served);
            LRESULT result = uia->UiaReturnRawElementProvider(window, wparam, lparam, root);
            root->Release();
            return result;
        }
    }
    if (message == WM_SETTINGCHANGE && wparam == SPI_SETSCREENREADER) ready_for_a_reader();
    return CallWindowProcW(served.toolkit_procedure, window, message, wparam, lparam);
}

}  // namespace

void start_accessibility(const char*, void (*wake)(), GLFWwindow* window)
{
    HWND handle = glfwGetWin32Window(window);
    ready_for_a_reader();
    served.window = handle;
    served.window_thread = GetCurrentThreadId();
    served.wake = wake;
    served.toolkit_procedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(window_procedure)));
}

bool accessibility_running() { return served.serving.load(); }

void publish_access_tree(a11y::Tree tree, float window_x, float window_y)
{
    if (served.serving.load()) uia_show(served, std::move(tree), window_x, window_y);
}

std::vector<a11y::Request> take_access_requests() { return uia_take_requests(served); }
bool reader_takes_keys() { return false; }
void offer_keys(std::vector<Key>) {}
std::vector<KeyVerdict> take_key_verdicts() { return {}; }

}  // namespace reader
