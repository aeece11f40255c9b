#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

inline constexpr char ADDRESS_PREFIX[] = "ZELK_";

// Fills the bytes; false if it could not.
using RandomSource = bool (*)(std::uint8_t* bytes, std::size_t size);

// "ZELK_" + the first 16 bytes of SHA-256(bytes) in lower-case hex: 37 characters.
std::string address_from_bytes(const std::array<std::uint8_t, 32>& bytes);

// A fresh address from 32 bytes of `source`, the operating system's secure generator
// unless a test hands another; if it fails, from the thread's fast generator instead.
std::string generate_address(RandomSource source = fill_system_random);
