#pragma once

// What a test takes away from its own process, one file for each kind of system:
// process_limits_posix.cpp or process_limits_windows.cpp.

#include <cstddef>

// Why this process cannot take its own address space away, or null when it can.
const char* address_space_cap_missing();
// Leaves the process about `headroom` bytes of address space beyond what it holds now,
// so that the system refuses new threads once their stacks have taken that up.
void leave_address_space(std::size_t headroom);
