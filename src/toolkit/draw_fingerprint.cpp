/*
 * Folds a frame's display area, vertices, indices and draw commands into one 64-bit value. The
 * hash state is carried from each piece to the next, so the order of lists and commands counts as
 * well as their content.
 */
#include "toolkit/draw_fingerprint.h"

#include <cstring>

namespace {

struct Hasher {
    std::uint64_t h = 0x243F6A8885A308D3ull;

    void bytes(const void* data, std::size_t size)
    {
        const auto* p = static_cast<const unsigned char*>(data);
        std::size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            mix(word);
        }
        std::uint64_t tail = 0;
        std::memcpy(&tail, p + i, size - i);
        // On a little-endian machine a tail of at most 7 bytes leaves the top byte free for the
        // size's low eight bits, so zero padding differs from real zeros: 12 bytes mix one word,
        // then 4 bytes with 12 on top.
        mix(tail ^ (static_cast<std::uint64_t>(size) << 56));
    }
    template <typename T>
    void value(const T& v)
    {
        bytes(&v, sizeof v);
    }
    void mix(std::uint64_t word)
    {
        h = (h ^ word) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
};

}  // namespace

std::uint64_t draw_fingerprint(const ImDrawData& data)
{
    Hasher hash;
    hash.value(data.DisplayPos);
    hash.value(data.DisplaySize);
    hash.value(data.FramebufferScale);
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList* list = data.CmdLists[n];
        hash.bytes(list->VtxBuffer.Data, static_cast<std::size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
        hash.bytes(list->IdxBuffer.Data, static_cast<std::size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            // Field by field, because padding inside a command could differ between equal ones.
            hash.value(cmd.ClipRect);
            hash.value(cmd.TextureId);
            hash.value(cmd.VtxOffset);
            hash.value(cmd.IdxOffset);
            hash.value(cmd.ElemCount);
            hash.value(cmd.UserCallback);
        }
    }
    return hash.h;
}
