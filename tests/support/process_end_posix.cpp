/*
 * Flushes stdio first, since _Exit then ends the process without cleanup.
 */
#include "process_end.h"

#include <cstdio>
#include <cstdlib>

void end_process_now(int status)
{
    std::fflush(nullptr);
    std::_Exit(status);
}
