#include "process_end.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

// std::_Exit comes to ExitProcess, which stops the other threads and then tells every
// library the process detaches: under Wine that was seen to wait past ctest's time-out
// on threads stopped in socket calls. TerminateProcess does neither.
void end_process_now(int status)
{
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    std::_Exit(status);  // not reached: the call ends this thread with the others
}
