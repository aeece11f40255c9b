#pragma once

#include <array>
#include <cstdint>
#include <string>

inline constexpr char ADDRESS_PREFIX[] = "ZELK_";

// "ZELK_" + the first 16 bytes of SHA-256(bytes) in lower-case hex: 37 characters.
std::string address_from_bytes(const std::array<std::uint8_t, 32>& bytes);

// A fresh address from 32 bytes of the operating system's secure random generator.
std::string generate_address();
