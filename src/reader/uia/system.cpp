#include "reader/uia/system.h"

namespace uia {
namespace {

// From the system's folder only: never a DLL of that name beside the program.
HMODULE system_library(const wchar_t* name) { return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32); }

template <typename Function>
bool look_up(HMODULE library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
    return function != nullptr;
}

Functions load()
{
    Functions table;
    HMODULE automation = system_library(L"UIAutomationCore.dll");
    HMODULE ole = system_library(L"OleAut32.dll");
    if (!automation || !ole) return {};
#define ZELK_UIA_LOOK_UP(name, result, parameters) \
    if (!look_up(automation, #name, table.name)) return {};
#define ZELK_OLE_LOOK_UP(name, result, parameters) \
    if (!look_up(ole, #name, table.name)) return {};
    ZELK_UIA_FUNCTIONS(ZELK_UIA_LOOK_UP)
    ZELK_OLE_FUNCTIONS(ZELK_OLE_LOOK_UP)
#undef ZELK_UIA_LOOK_UP
#undef ZELK_OLE_LOOK_UP
    return table;
}

}  // namespace

const Functions* functions()
{
    static const Functions table = load();  // never unloaded: providers live to the end
    return table.UiaReturnRawElementProvider ? &table : nullptr;
}

std::wstring wide(const std::string& text)
{
    if (text.empty()) return {};
    int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length);
    return result;
}

std::string narrow(const wchar_t* text)
{
    if (!text || !*text) return {};
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), length, nullptr, nullptr);
    result.pop_back();  // the terminator
    return result;
}

bool screen_reader_running()
{
    BOOL running = FALSE;
    return SystemParametersInfoW(SPI_GETSCREENREADER, 0, &running, 0) && running;
}

}  // namespace uia
