// Huffman lookup table shared by every JPEG and raw decoder of the library.
// The lookup array covers the whole code space of the longest code: entry i
// answers the symbol whose code prefixes the maxLength-bit number i, together
// with its code length, so every symbol costs one lookup.  Entries that no
// code reaches hold 0 and are refused when a lookahead lands on them.
#pragma once

#include "RavZ/foundation/RavZBuffer.h"

#include <cstdint>

// Content of a define-Huffman-table segment: code counts per length 1..16,
// then the symbols in code order.
struct RavBHJHuffmanCounts {
    int32_t counts[16];
    uint8_t symbols[256];
};

// Explicit code table: entry i describes symbol i; bits 3..0 hold the code
// length (0 = no code), the code is left-aligned in the entry (first bit in
// bit 15).  A limit of 0 or more and not above the count is the number of
// entries used; otherwise all are.
struct RavBHJHuffmanCodeTable {
    const uint16_t* entries = nullptr;
    int32_t count = 0;
    int32_t limit = -1;
};

// EXTEND of the JPEG standard for categories 0..16: the value of s magnitude bits.
inline int32_t RavBHJExtend(uint32_t bits, int s)
{
    return s == 0 ? 0 : (bits < (1u << (s - 1)) ? static_cast<int32_t>(bits) - static_cast<int32_t>((1u << s) - 1)
                                                : static_cast<int32_t>(bits));
}

struct RavBHJHuffmanTable {
    RavBHJHuffmanTable() = default;
    // Copies own their lookup entries.
    RavBHJHuffmanTable(const RavBHJHuffmanTable& other) { *this = other; }
    RavBHJHuffmanTable& operator=(const RavBHJHuffmanTable& other);

    int32_t codeLength[256] = {};    // code length of each symbol, 0 when none
    const uint16_t* lookup = nullptr;  // 2^maxLength entries: (length << 8) | symbol, 0 unreached
    int32_t maxLength = 1;
    int32_t extraMask[17] = {};      // magnitude bits of category s that the lookahead holds too
    RavZBuffer<uint16_t> storage;    // owns the lookup entries

    // Short lookahead of the DCT block decoders (null until BuildFast): the
    // next kFastBits bits index an entry holding, for a code of at most
    // kFastBits bits, the bits it takes (bits 0..6) and its symbol (bits
    // 8..15); when its magnitude bits fit the lookahead too, bit 7 is set, the
    // bits taken include them and bits 16..31 hold the coefficient value
    // (signed).  An entry of 0 sends the decoder to the full lookup.  The
    // entries fit the first-level cache, where the full lookup of a 16-bit
    // code does not.
    static constexpr int kFastBits = 10;
    static constexpr uint32_t kFastValue = 0x80;
    const uint32_t* fast = nullptr;
    RavZBuffer<uint32_t> fastStorage;

    // Builds the canonical code of the counts; false (table unusable) when
    // they name more than 256 symbols, a negative count, or over-fill the
    // code space.
    bool BuildFromCounts(const RavBHJHuffmanCounts& counts);
    // Builds from explicit codes (entry: code left-aligned from bit 15, length
    // in bits 3..0); false (table unusable) for more than 256 entries, codes
    // that overlap, or a length above 12: the length nibble takes the place
    // of a longer code's low bits, so such a code cannot be told apart.
    bool BuildFromCodeTable(const RavBHJHuffmanCodeTable& codes);

    // Builds the short lookahead over the built code: symbols are DC
    // magnitude categories (ac false) or AC run and size pairs (ac true).
    // False when memory is short (the decoders then use the full lookup).
    bool BuildFast(bool ac);

    bool IsBuilt() const { return lookup != nullptr; }
    void Clear();

private:
    void Reset();
    bool Allocate();
    void FillExtraMask();
};
