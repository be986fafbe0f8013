// Keyed MCU placement: from a key text, a permutation of an image's MCUs
// (entry n is where MCU n belongs) and a quarter-turn count per coefficient
// block, so that a keyed scrambling of the MCUs can be undone while
// decoding.  The permutation is a Fisher-Yates shuffle driven by splitmix64
// seeded with the key's FNV-1a-64 hash: the same key and count always give
// the same table.
#pragma once

#include <cstdint>
#include <memory>

class RavBHXferTable {
public:
    // Fills the table with the permutation of 0 .. count - 1 for the key;
    // false when it cannot be allocated (count of 2^30 or more, or no memory)
    // or count is below 1.
    bool Build(const char* key, int32_t count);
    // Quarter turns of the next block: (4 - entry mod 4) mod 4 of the entry at
    // the rotation cursor, which then moves on (wrapping after the last
    // entry; it starts at entry 0).
    int32_t NextRotation();
    // Turns a block of 64 coefficients (natural order) in place by rotation
    // quarter turns; one turn is a quarter turn clockwise of its samples.
    static void RotateBlock(int16_t* block, int32_t rotation);

    int32_t Count() const { return m_count; }
    int32_t operator[](int32_t i) const { return m_entries[i]; }
    const int32_t* Entries() const { return m_entries.get(); }

private:
    std::unique_ptr<int32_t[]> m_entries;
    int32_t m_count = 0;
    int32_t m_cursor = 0;
};

// The placement table of mcusPerRow x mcuRows MCUs for the key, or null when
// the product is not positive or the table cannot be made.
std::unique_ptr<int32_t[]> RavBHJMakePlacementTable(const char* key, int32_t mcusPerRow, int32_t mcuRows);
