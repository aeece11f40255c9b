// A UI Automation client, as a screen reader is one, for the Windows build's end-to-end
// tests: it finds the wallet's window by its title and, as the first argument says,
//   walk        reads the window's tree through UI Automation's node API (what every
//               Wine has), one JSON line for each element in reading order, after one
//               for the window's client area on the screen;
//   walk-text   walks it as walk does, reading each element's name and type and asking
//               for its Text pattern, and prints one line: how many elements, how many
//               served the pattern (null: not asked, as under Wine, which serves no
//               pattern to another process), and the walk's time;
//   com-walk    reads it through IUIAutomation, the interface readers use, one line for
//               each element;
//   listen S    prints {"ready": true} once it listens, then one line for each focus
//               change, live-region change, and change of a text or its selection
//               (the Text pattern's events), for S seconds;
//   reader-on   says a screen reader runs, as one does when it starts
//               (SPI_SETSCREENREADER, the change sent to every window);
//   settings S  prints {"ready": true} once a window of its own is up (having read the
//               reader's flag once, as the wallet does at start), then one line for each
//               WM_SETTINGCHANGE that window is sent, with the flag read then, for S seconds.
// Exit status 77: what was asked is not there (this system's UI Automation or the
// MinGW-w64 headers it was built with lack it), so the case is a skip.
#include <windows.h>
#include <ole2.h>
#include <uiautomationcore.h>
// The client's class and interface identifiers, defined here: older MinGW-w64 releases
// have no library with them.
#include <initguid.h>
#include <uiautomationclient.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "reader/uia/system.h"

namespace {

constexpr int SKIP = 77;

// The node API, which no MinGW-w64 release declares in full, looked up at run time.
DECLARE_HANDLE(Node);
struct Condition {
    int type;  // ConditionType_True
};
struct CacheRequest {
    Condition* view;
    int scope;  // TreeScope_Element
    PROPERTYID* properties;
    int property_count;
    PATTERNID* patterns;
    int pattern_count;
    int mode;  // AutomationElementMode_Full
};
HRESULT(WINAPI* node_from_handle)(HWND, Node*);
HRESULT(WINAPI* navigate)(Node, int, Condition*, CacheRequest*, SAFEARRAY**, BSTR*);
HRESULT(WINAPI* property_value)(Node, PROPERTYID, VARIANT*);
HRESULT(WINAPI* node_from_variant)(VARIANT*, Node*);
BOOL(WINAPI* node_release)(Node);
DECLARE_HANDLE(Pattern);
HRESULT(WINAPI* pattern_provider)(Node, PATTERNID, Pattern*);
BOOL(WINAPI* pattern_release)(Pattern);

template <typename Function>
bool look_up(HMODULE library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
    return function != nullptr;
}

const char* control_type_name(int type)
{
    switch (type) {
    case uia::BUTTON_CONTROL: return "button";
    case uia::EDIT_CONTROL: return "edit";
    case uia::IMAGE_CONTROL: return "image";
    case uia::STATUS_BAR_CONTROL: return "status bar";
    case uia::TAB_CONTROL: return "tab";
    case uia::TAB_ITEM_CONTROL: return "tab item";
    case uia::TEXT_CONTROL: return "text";
    case uia::WINDOW_CONTROL: return "window";
    case uia::PANE_CONTROL: return "pane";
    }
    return "other";
}

HWND wallet_window()
{
    for (int tries = 0; tries < 300; ++tries) {
        if (HWND window = FindWindowW(nullptr, L"ZELK Wallet")) return window;
        Sleep(100);
    }
    std::fprintf(stderr, "uia_client: no window titled \"ZELK Wallet\"\n");
    std::exit(1);
}

nlohmann::json value_of(const VARIANT& value)
{
    switch (value.vt) {
    case VT_BSTR: return uia::narrow(value.bstrVal);
    case VT_I4: return value.lVal;
    case VT_BOOL: return value.boolVal != VARIANT_FALSE;
    case VT_R8 | VT_ARRAY: {
        double* parts = nullptr;
        nlohmann::json list = nlohmann::json::array();
        if (SafeArrayAccessData(value.parray, reinterpret_cast<void**>(&parts)) == S_OK) {
            for (ULONG i = 0; i < value.parray->rgsabound[0].cElements; ++i) list.push_back(parts[i]);
            SafeArrayUnaccessData(value.parray);
        }
        return list;
    }
    default: return nullptr;
    }
}

nlohmann::json property(Node node, PROPERTYID id)
{
    VARIANT value;
    VariantInit(&value);
    if (property_value(node, id, &value) != S_OK) return nullptr;
    nlohmann::json result = value_of(value);
    VariantClear(&value);
    return result;
}

// The node in a navigation's or a property's reply (an object, or a handle as a 64-bit
// number), or null.
Node node_in(VARIANT& value)
{
    Node found = nullptr;
    if ((value.vt != VT_UNKNOWN && value.vt != VT_I8) || node_from_variant(&value, &found) != S_OK) found = nullptr;
    return found;
}

Node step(Node from, int direction)
{
    Condition all{0};
    CacheRequest request{&all, 1, nullptr, 0, nullptr, 0, 1};
    SAFEARRAY* data = nullptr;
    BSTR structure = nullptr;
    if (navigate(from, direction, &all, &request, &data, &structure) != S_OK || !data) return nullptr;
    LONG at[2] = {0, 0};
    VARIANT value;
    VariantInit(&value);
    SafeArrayGetElement(data, at, &value);
    Node found = node_in(value);
    SafeArrayDestroy(data);
    SysFreeString(structure);
    return found;
}

void print_node(Node node, int depth)
{
    nlohmann::json line = {{"depth", depth}};
    line["name"] = property(node, uia::NAME_PROPERTY);
    nlohmann::json type = property(node, uia::CONTROL_TYPE_PROPERTY);
    line["type"] = type.is_number() ? control_type_name(type.get<int>()) : "none";
    line["focused"] = property(node, uia::HAS_KEYBOARD_FOCUS_PROPERTY);
    line["live"] = property(node, uia::LIVE_SETTING_PROPERTY);
    line["rect"] = property(node, uia::BOUNDING_RECTANGLE_PROPERTY);
    line["automation_id"] = property(node, uia::AUTOMATION_ID_PROPERTY);
    line["description"] = property(node, uia::FULL_DESCRIPTION_PROPERTY);
    line["help_text"] = property(node, uia::HELP_TEXT_PROPERTY);
    line["heading_level"] = property(node, uia::HEADING_LEVEL_PROPERTY);
    VARIANT label;
    VariantInit(&label);
    line["labelled_by"] = nullptr;
    if (property_value(node, uia::LABELED_BY_PROPERTY, &label) == S_OK) {
        if (Node labelled_by = node_in(label)) {
            line["labelled_by"] = property(labelled_by, uia::NAME_PROPERTY);
            node_release(labelled_by);
        }
    }
    std::printf("%s\n", line.dump().c_str());
}

void walk_nodes(Node node, int depth)
{
    print_node(node, depth);
    for (Node child = step(node, NavigateDirection_FirstChild); child;) {
        walk_nodes(child, depth + 1);
        Node next = step(child, NavigateDirection_NextSibling);
        node_release(child);
        child = next;
    }
}

// What a walk that asks each element for its Text pattern found.
struct TextWalk {
    bool asking = true;
    int elements = 0, served = 0, refused = 0;
    HRESULT last_refusal = S_OK;
};

// No Wine serves a pattern to another process: Wine 8's UiaGetPatternProvider is a stub
// that ends the process, and Wine 10's waits for an answer that never comes. Windows
// has none of Wine's version function.
bool patterns_reach_other_processes()
{
    const char* (*version)() = nullptr;
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return !(ntdll && look_up(ntdll, "wine_get_version", version));
}

void walk_text(Node node, TextWalk& found)
{
    ++found.elements;
    property(node, uia::NAME_PROPERTY);
    property(node, uia::CONTROL_TYPE_PROPERTY);
    Pattern text = nullptr;
    HRESULT asked = found.asking ? pattern_provider(node, uia::TEXT_PATTERN, &text) : S_OK;
    if (asked == S_OK && text) {
        ++found.served;
        pattern_release(text);
    } else if (asked != S_OK) {
        ++found.refused;
        found.last_refusal = asked;
    }
    for (Node child = step(node, NavigateDirection_FirstChild); child;) {
        walk_text(child, found);
        Node next = step(child, NavigateDirection_NextSibling);
        node_release(child);
        child = next;
    }
}

HMODULE automation_core() { return LoadLibraryExW(L"UIAutomationCore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32); }

bool node_api()
{
    HMODULE core = automation_core();
    return core && look_up(core, "UiaNodeFromHandle", node_from_handle) && look_up(core, "UiaNavigate", navigate) &&
           look_up(core, "UiaGetPropertyValue", property_value) &&
           look_up(core, "UiaHUiaNodeFromVariant", node_from_variant) && look_up(core, "UiaNodeRelease", node_release);
}

int walk_with_text(HWND window)
{
    HMODULE core = automation_core();
    if (!node_api() || !look_up(core, "UiaGetPatternProvider", pattern_provider) ||
        !look_up(core, "UiaPatternRelease", pattern_release)) {
        return SKIP;
    }
    LARGE_INTEGER start, end, frequency;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    Node root = nullptr;
    if (node_from_handle(window, &root) != S_OK) {
        std::fprintf(stderr, "uia_client: UiaNodeFromHandle failed\n");
        return 1;
    }
    TextWalk found;
    found.asking = patterns_reach_other_processes();
    walk_text(root, found);
    node_release(root);
    QueryPerformanceCounter(&end);
    double ms = 1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
    char refusal[16];
    std::snprintf(refusal, sizeof refusal, "%08lx", static_cast<unsigned long>(found.last_refusal));
    nlohmann::json served = found.served;
    if (!found.asking) served = nullptr;  // not asked
    std::printf("%s\n", nlohmann::json({{"elements", found.elements}, {"text_patterns", served},
                                        {"refused", found.refused}, {"last_refusal", refusal}, {"walk_ms", ms}})
                            .dump()
                            .c_str());
    return 0;
}

int walk(HWND window)
{
    if (!node_api()) return SKIP;
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    std::printf("%s\n", nlohmann::json({{"origin", {origin.x, origin.y}}}).dump().c_str());
    Node root = nullptr;
    if (node_from_handle(window, &root) != S_OK) {
        std::fprintf(stderr, "uia_client: UiaNodeFromHandle failed\n");
        return 1;
    }
    walk_nodes(root, 0);
    node_release(root);
    return 0;
}

#ifdef __IUIAutomation_INTERFACE_DEFINED__

std::string element_name(IUIAutomationElement* element)
{
    BSTR name = nullptr;
    std::string result;
    if (element->get_CurrentName(&name) == S_OK) result = uia::narrow(name);
    SysFreeString(name);
    return result;
}

IUIAutomation* automation()
{
    IUIAutomation* found = nullptr;
    if (CoCreateInstance(CLSID_CUIAutomation, nullptr, CLSCTX_INPROC_SERVER, IID_IUIAutomation,
                         reinterpret_cast<void**>(&found)) != S_OK) {
        return nullptr;
    }
    return found;
}

void walk_elements(IUIAutomationTreeWalker* walker, IUIAutomationElement* element, int depth)
{
    CONTROLTYPEID type = 0;
    element->get_CurrentControlType(&type);
    std::printf("%s\n",
                nlohmann::json({{"depth", depth}, {"name", element_name(element)}, {"type", control_type_name(type)}})
                    .dump()
                    .c_str());
    IUIAutomationElement* child = nullptr;
    walker->GetFirstChildElement(element, &child);
    while (child) {
        walk_elements(walker, child, depth + 1);
        IUIAutomationElement* next = nullptr;
        walker->GetNextSiblingElement(child, &next);
        child->Release();
        child = next;
    }
}

int com_walk(HWND window)
{
    IUIAutomation* uia = automation();
    if (!uia) return SKIP;
    IUIAutomationElement* root = nullptr;
    IUIAutomationTreeWalker* walker = nullptr;
    IUIAutomationCondition* every = nullptr;
    // The raw view, as a walker over every element (Wine has no RawViewWalker).
    HRESULT found = uia->ElementFromHandle(window, &root);
    HRESULT walking = found == S_OK ? uia->CreateTrueCondition(&every) : E_FAIL;
    if (walking == S_OK) walking = uia->CreateTreeWalker(every, &walker);
    if (found != S_OK || walking != S_OK) {
        std::fprintf(stderr, "uia_client: ElementFromHandle %08lx, CreateTreeWalker %08lx\n",
                     static_cast<unsigned long>(found), static_cast<unsigned long>(walking));
        return 1;
    }
    walk_elements(walker, root, 0);
    return 0;
}

void print_event(const char* kind, IUIAutomationElement* element)
{
    std::printf("%s\n", nlohmann::json({{"event", kind}, {"name", element_name(element)}}).dump().c_str());
    std::fflush(stdout);
}

// One handler for both kinds of event; UI Automation calls it on threads of its own.
struct Listener final : IUIAutomationFocusChangedEventHandler, IUIAutomationEventHandler {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IUIAutomationFocusChangedEventHandler)) {
            *out = static_cast<IUIAutomationFocusChangedEventHandler*>(this);
        } else if (iid == __uuidof(IUIAutomationEventHandler)) {
            *out = static_cast<IUIAutomationEventHandler*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // static: lives to the end
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE HandleFocusChangedEvent(IUIAutomationElement* element) override
    {
        print_event("focus", element);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE HandleAutomationEvent(IUIAutomationElement* element, EVENTID id) override
    {
        if (id == uia::LIVE_REGION_CHANGED_EVENT) print_event("live", element);
        if (id == uia::TEXT_CHANGED_EVENT) print_event("text", element);
        if (id == uia::TEXT_SELECTION_CHANGED_EVENT) print_event("text-selection", element);
        return S_OK;
    }
};
Listener listener;

int listen(HWND window, int seconds)
{
    IUIAutomation* uia = automation();
    if (!uia) return SKIP;
    IUIAutomationElement* root = nullptr;
    if (uia->ElementFromHandle(window, &root) != S_OK) return 1;
    if (uia->AddFocusChangedEventHandler(nullptr, &listener) != S_OK) return SKIP;
    for (EVENTID id : {uia::LIVE_REGION_CHANGED_EVENT, uia::TEXT_CHANGED_EVENT, uia::TEXT_SELECTION_CHANGED_EVENT}) {
        if (uia->AddAutomationEventHandler(id, root, TreeScope_Subtree, nullptr, &listener) != S_OK) return SKIP;
    }
    std::printf("{\"ready\": true}\n");
    std::fflush(stdout);
    DWORD end = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
    while (static_cast<LONG>(end - GetTickCount()) > 0) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        Sleep(20);
    }
    return 0;
}

#else

int com_walk(HWND) { return SKIP; }
int listen(HWND, int) { return SKIP; }

#endif

LRESULT CALLBACK settings_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_SETTINGCHANGE) {
        // What this process reads of the reader's flag once told of the change.
        std::printf("{\"setting\": %u, \"screen_reader\": %s}\n", static_cast<unsigned>(wparam),
                    uia::screen_reader_running() ? "true" : "false");
        std::fflush(stdout);
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// What the system tells every top-level window of a change of its settings.
int settings(int seconds)
{
    WNDCLASSW kind{};
    kind.lpfnWndProc = settings_procedure;
    kind.hInstance = GetModuleHandleW(nullptr);
    kind.lpszClassName = L"zelk settings listener";
    if (!RegisterClassW(&kind)) return 1;
    HWND window = CreateWindowExW(0, kind.lpszClassName, L"settings listener", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                  nullptr, kind.hInstance, nullptr);
    if (!window) return 1;
    uia::screen_reader_running();
    std::printf("{\"ready\": true}\n");
    std::fflush(stdout);
    DWORD end = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
    while (static_cast<LONG>(end - GetTickCount()) > 0) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    DestroyWindow(window);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: uia_client walk | walk-text | com-walk | listen SECONDS | reader-on | settings SECONDS\n");
        return 2;
    }
    if (std::strcmp(argv[1], "settings") == 0 && argc > 2) return settings(std::atoi(argv[2]));
    if (std::strcmp(argv[1], "reader-on") == 0) {
        return SystemParametersInfoW(SPI_SETSCREENREADER, TRUE, nullptr, SPIF_UPDATEINIFILE | SPIF_SENDCHANGE) ? 0 : 1;
    }
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HWND window = wallet_window();
    int status = 2;
    if (std::strcmp(argv[1], "walk") == 0) status = walk(window);
    if (std::strcmp(argv[1], "walk-text") == 0) status = walk_with_text(window);
    if (std::strcmp(argv[1], "com-walk") == 0) status = com_walk(window);
    if (std::strcmp(argv[1], "listen") == 0 && argc > 2) status = listen(window, std::atoi(argv[2]));
    std::fflush(stdout);
    return status;
}
