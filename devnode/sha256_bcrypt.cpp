#include "sha256.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

namespace {

// A node without SHA-256 can only mine blocks that are not blocks: it stops at once.
void check(NTSTATUS status, const char* call)
{
    if (BCRYPT_SUCCESS(status)) return;
    std::fprintf(stderr, "zelk-devnode: %s failed with 0x%08lx: no SHA-256 from the system\n", call,
                 static_cast<unsigned long>(status));
    std::abort();
}

// The provider, opened once for the process; BCrypt's handles may be shared by threads.
struct Provider {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    ULONG object_size = 0;

    Provider()
    {
        check(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0), "BCryptOpenAlgorithmProvider");
        ULONG got = 0;
        check(BCryptGetProperty(algorithm, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&object_size),
                                sizeof(object_size), &got, 0),
              "BCryptGetProperty");
    }
};

const Provider& provider()
{
    static const Provider p;
    return p;
}

}  // namespace

Sha256Digest sha256(const std::uint8_t* data, std::size_t size)
{
    Sha256Digest out{};
    check(BCryptHash(provider().algorithm, nullptr, 0, const_cast<PUCHAR>(data), static_cast<ULONG>(size), out.data(),
                     static_cast<ULONG>(out.size())),
          "BCryptHash");
    return out;
}

// The hash objects live in buffers of our own, so a nonce allocates nothing: the
// midstate is duplicated into `copy_object` and the second hash is one reusable object.
struct Sha256dMidstate::State {
    std::vector<UCHAR> midstate_object, copy_object, second_object;
    BCRYPT_HASH_HANDLE midstate = nullptr;
    BCRYPT_HASH_HANDLE second = nullptr;
};

Sha256dMidstate::Sha256dMidstate(const std::uint8_t* first_64_bytes) : state_(std::make_unique<State>())
{
    const Provider& p = provider();
    State& s = *state_;
    s.midstate_object.resize(p.object_size);
    s.copy_object.resize(p.object_size);
    s.second_object.resize(p.object_size);
    check(BCryptCreateHash(p.algorithm, &s.midstate, s.midstate_object.data(), p.object_size, nullptr, 0, 0),
          "BCryptCreateHash");
    check(BCryptHashData(s.midstate, const_cast<PUCHAR>(first_64_bytes), 64, 0), "BCryptHashData");
    check(BCryptCreateHash(p.algorithm, &s.second, s.second_object.data(), p.object_size, nullptr, 0,
                           BCRYPT_HASH_REUSABLE_FLAG),
          "BCryptCreateHash");
}

Sha256dMidstate::~Sha256dMidstate()
{
    BCryptDestroyHash(state_->second);
    BCryptDestroyHash(state_->midstate);
}

Sha256Digest Sha256dMidstate::finish(const std::uint8_t* last_16_bytes)
{
    State& s = *state_;
    BCRYPT_HASH_HANDLE copy = nullptr;
    check(BCryptDuplicateHash(s.midstate, &copy, s.copy_object.data(), static_cast<ULONG>(s.copy_object.size()), 0),
          "BCryptDuplicateHash");
    Sha256Digest first;
    check(BCryptHashData(copy, const_cast<PUCHAR>(last_16_bytes), 16, 0), "BCryptHashData");
    check(BCryptFinishHash(copy, first.data(), static_cast<ULONG>(first.size()), 0), "BCryptFinishHash");
    BCryptDestroyHash(copy);
    // A reusable object starts afresh after each finish.
    Sha256Digest out;
    check(BCryptHashData(s.second, first.data(), static_cast<ULONG>(first.size()), 0), "BCryptHashData");
    check(BCryptFinishHash(s.second, out.data(), static_cast<ULONG>(out.size()), 0), "BCryptFinishHash");
    return out;
}
