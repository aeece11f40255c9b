#include "process_limits.h"

// Windows has no per-process cap on the address space (a job object limits committed
// memory, not thread stacks' reservations), and reserving it all away instead costs
// gigabytes under Wine, which keeps a byte for every reserved page: the test skips.
const char* address_space_cap_missing() { return "a Windows process cannot cap its own address space"; }

void leave_address_space(std::size_t) {}
