/*
 * Turns a key text into a repeatable shuffle of MCU numbers and applies quarter turns to
 * coefficient blocks. The key's hash seeds the generator that drives the shuffle; the class then
 * reads rotations off the same entries through a cursor, while the free function hands out the
 * bare permutation.
 */
#include "RavBH/RavBHXferTable.h"

#include <new>
#include <utility>

namespace {

uint64_t Fnv1a64(const char* text)
{
    uint64_t h = 0xCBF29CE484222325ull;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); p && *p; ++p) {
        h ^= *p;
        h *= 0x100000001B3ull;
    }
    return h;
}

uint64_t SplitMix64(uint64_t& state)
{
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::unique_ptr<int32_t[]> MakePermutation(const char* key, int64_t count)
{
    if (count < 1 || count >= (int64_t{1} << 30))
        return nullptr;
    std::unique_ptr<int32_t[]> entries(new (std::nothrow) int32_t[static_cast<size_t>(count)]);
    if (!entries)
        return nullptr;
    for (int64_t i = 0; i < count; ++i)
        entries[i] = static_cast<int32_t>(i);
    uint64_t state = Fnv1a64(key);
    // Each step uses exactly one draw, from the last entry down. Another direction or number of
    // draws would give a different table for the same key.
    for (int64_t i = count - 1; i > 0; --i) {
        const int64_t j = static_cast<int64_t>(SplitMix64(state) % static_cast<uint64_t>(i + 1));
        std::swap(entries[i], entries[j]);
    }
    return entries;
}

}  // namespace

bool RavBHXferTable::Build(const char* key, int32_t count)
{
    m_entries = MakePermutation(key, count);
    m_count = m_entries ? count : 0;
    m_cursor = 0;
    return m_entries != nullptr;
}

int32_t RavBHXferTable::NextRotation()
{
    if (m_count < 1)
        return 0;
    const int32_t k = m_entries[m_cursor] % 4;
    if (++m_cursor >= m_count)
        m_cursor = 0;
    // Entry 7 leaves 3 and gives 1 turn; entry 8 leaves 0, where the outer remainder turns 4 into
    // 0.
    return (4 - k) % 4;
}

void RavBHXferTable::RotateBlock(int16_t* block, int32_t rotation)
{
    rotation &= 3;
    if (rotation == 0)
        return;
    // The copy is needed because the transposing turns read places already overwritten.
    int16_t in[64];
    for (int i = 0; i < 64; ++i)
        in[i] = block[i];
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            int32_t v;
            // Swapping row and column transposes the samples, and negating the odd frequencies
            // along one axis mirrors them along it. With one turn, output 1 becomes minus input 8.
            switch (rotation) {
            case 1: v = (c & 1) ? -in[8 * c + r] : in[8 * c + r]; break;
            case 2: v = ((r + c) & 1) ? -in[8 * r + c] : in[8 * r + c]; break;
            default: v = (r & 1) ? -in[8 * c + r] : in[8 * c + r]; break;
            }
            block[8 * r + c] = static_cast<int16_t>(v);
        }
}

std::unique_ptr<int32_t[]> RavBHJMakePlacementTable(const char* key, int32_t mcusPerRow, int32_t mcuRows)
{
    const int64_t count = int64_t{mcusPerRow} * mcuRows;
    // Each factor is checked by itself, since two negative ones would give a positive product.
    if (mcusPerRow < 1 || mcuRows < 1)
        return nullptr;
    return MakePermutation(key, count);
}
