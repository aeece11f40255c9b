/*
 * Caps the process's address space at its present size, read in pages from /proc/self/statm, plus
 * the headroom.
 */
#include "process_limits.h"

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

const char* address_space_cap_missing() { return nullptr; }

void leave_address_space(std::size_t headroom)
{
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    rlim_t in_use = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    // The hard limit comes down too, so an unprivileged process cannot raise it again.
    rlimit limit{in_use + headroom, in_use + headroom};
    setrlimit(RLIMIT_AS, &limit);
}
