/*
 * Fills one table of function pointers from two system DLLs on first use, all or nothing, and asks
 * Windows whether a screen reader runs.
 */
#include "reader/uia/system.h"

namespace uia {
namespace {

// From the system's folder only: never a DLL of that name beside the program.
HMODULE system_library(const wchar_t* name) { return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32); }

template <typename Function>
bool look_up(HMODULE library, const char* name, Function& function)
{
    // Going through void (*)() keeps GCC's -Wcast-function-type quiet about the differing
    // signatures.
    function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
    return function != nullptr;
}

Functions load()
{
    Functions table;
    HMODULE automation = system_library(L"UIAutomationCore.dll");
    HMODULE ole = system_library(L"OleAut32.dll");
    if (!automation || !ole) return {};
// One missing export returns an empty table, dropping the pointers already found.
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
    // A failed load is kept too: later calls get null without trying again.
    static const Functions table = load();  // never unloaded: providers live to the end
    // The table is either full or all null, so one pointer answers for the rest.
    return table.UiaReturnRawElementProvider ? &table : nullptr;
}

bool screen_reader_running()
{
    BOOL running = FALSE;
    // A failed query counts as no reader.
    return SystemParametersInfoW(SPI_GETSCREENREADER, 0, &running, 0) && running;
}

}  // namespace uia
