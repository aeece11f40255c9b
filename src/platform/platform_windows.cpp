#include "platform/platform.h"

#include <cstdlib>

#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>
#include <malloc.h>

bool fill_system_random(std::uint8_t* bytes, std::size_t size)
{
    return BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

std::array<std::uint8_t, 32> sha256(const std::uint8_t* bytes, std::size_t size)
{
    // MinGW's headers have no BCRYPT_SHA256_ALG_HANDLE: open the provider each time (this
    // runs once a start).
    std::array<std::uint8_t, 32> digest{};
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return digest;
    BCryptHash(algorithm, nullptr, 0, const_cast<PUCHAR>(bytes), static_cast<ULONG>(size), digest.data(),
               static_cast<ULONG>(digest.size()));
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return digest;
}

// An empty value removes the variable on Windows.
void unset_environment(const char* name) { _putenv_s(name, ""); }

void release_free_heap() { _heapmin(); }
