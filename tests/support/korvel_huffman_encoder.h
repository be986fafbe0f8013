// Test-only encoder of the maker's Huffman-coded raw rows (the row coding the
// lossless decoder's maker mode reads): canonical codes of per-category
// lengths, rows in pairs, prediction from two samples left or two rows up.
#pragma once

#include "RavBH/RavBHJLossLessDecoder.h"

#include <cstdint>
#include <vector>

namespace rav_test {

struct KorvelHuffmanStream {
    RavBHJMakerHuffmanRecord record;
    std::vector<uint8_t> bytes;
};

// kind 1: 12-bit samples, kind 3: 14-bit samples; height must be even.
// With table, its code lengths in place of lengths by the data's frequencies
// (strips of one image coded with the image's table).
KorvelHuffmanStream EncodeKorvelHuffman(const uint16_t* samples, int width, int height, int kind,
                                        const RavBHJMakerHuffmanRecord* table = nullptr);

}  // namespace rav_test
