#include "process_end.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// Wine's own signal handlers on this thread, blocked in the Linux kernel itself: a thread
// that TerminateProcess stops may die holding one of Wine's locks, and a handler that
// then runs here waits for that lock for ever (seen under load, in NtTerminateProcess).
// Wine runs a program's own code on Linux, so the system call is Linux's.
void block_wine_signals()
{
    unsigned long long every_signal = ~0ULL;
    register long set_size asm("r10") = sizeof every_signal;
    long result;
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(14L /* rt_sigprocmask */), "D"(0L /* SIG_BLOCK */), "S"(&every_signal), "d"(0L),
                   "r"(set_size)
                 : "rcx", "r11", "memory");
    (void)result;
}

}  // namespace

// std::_Exit comes to ExitProcess, which stops the other threads and then tells every
// library the process detaches: under Wine that was seen to wait past ctest's time-out
// on threads stopped in socket calls. TerminateProcess does neither, and Wine ends the
// process from it with _exit, once its server has the status.
void end_process_now(int status)
{
    std::fflush(nullptr);
    if (under_wine()) block_wine_signals();
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    std::_Exit(status);  // not reached: the call ends this thread with the others
}
