#include "process_limits.h"

#include <windows.h>

const char* address_space_cap_missing()
{
    // Wine keeps a byte of its own for every reserved page, so reserving it all away would
    // cost gigabytes of memory; Windows keeps a record per reservation.
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) {
        return "under Wine, reserving the address space away takes a byte of memory for every page";
    }
    return nullptr;
}

// A process cannot cap its own address space here: it reserves all that is free instead,
// largest pieces first, and hands back only the headroom.
void leave_address_space(std::size_t headroom)
{
    void* kept = VirtualAlloc(nullptr, headroom, MEM_RESERVE, PAGE_NOACCESS);
    for (std::size_t size = std::size_t{1} << 46; size >= 64 * 1024;) {
        if (!VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS)) size /= 2;
    }
    if (kept) VirtualFree(kept, 0, MEM_RELEASE);
}
