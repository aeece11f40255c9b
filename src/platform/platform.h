#pragma once

// What the wallet asks of the operating system, behind one interface: the build links
// platform_posix.cpp or platform_windows.cpp.

#include <array>
#include <cstddef>
#include <cstdint>

// Fills the bytes from the system's cryptographic generator; false if it failed.
bool fill_system_random(std::uint8_t* bytes, std::size_t size);

std::array<std::uint8_t, 32> sha256(const std::uint8_t* bytes, std::size_t size);

// Removes a variable from the process environment. Only while the process has one thread.
void unset_environment(const char* name);

// Hands the heap's free memory back to the system.
void release_free_heap();
