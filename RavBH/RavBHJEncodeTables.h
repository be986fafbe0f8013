// Fixed tables of the JPEG encoder: the example quantisation tables of the
// JPEG standard (luminance and chrominance, natural order), its typical
// Huffman tables (DC and AC, luminance and chrominance) and the scaling of
// quantisation tables by a quality value.
#pragma once

#include <cstdint>

extern const uint16_t kRavBHJLumaQuant[64];
extern const uint16_t kRavBHJChromaQuant[64];

// Content of one Huffman table: code counts of lengths 1..16 and the values
// in code order.
struct RavBHJHuffmanTableDef {
    uint8_t counts[16];
    const uint8_t* values;
    int32_t valueCount;
};

// Class 0 DC, 1 AC; table 0 luminance, 1 chrominance.
const RavBHJHuffmanTableDef& RavBHJStandardHuffman(int32_t acClass, int32_t table);

// Scale of a quality value: 5000 for 0 or less, 5000 / q for 1..49,
// 200 - 2 q for 50..100, 0 above.
int32_t RavBHJQualityScale(int32_t quality);

// One table scaled: (scale x base + 50) / 100, the DC entry limited to 64,
// every entry limited to 255 (precision 8) or 32767, 0 replaced by 1.
void RavBHJScaleQuantTable(const uint16_t* base, int32_t scale, int32_t precision, uint16_t* out);
