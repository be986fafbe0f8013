// A small LZW encoder for TIFF strips, used to make fixtures the system
// library cannot: old-style strips with codes packed least significant bit
// first, and hand-made broken code streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Encodes data as one strip: a clear code first, the end code last.  With
// lsbFirst the codes are packed from the least significant bit of each byte
// and widths grow one code later (the old style); otherwise standard TIFF.
std::vector<uint8_t> RavTestLzwEncode(const uint8_t* data, size_t size, bool lsbFirst);

// Packs the given codes at the given widths (one width per code).
std::vector<uint8_t> RavTestLzwPack(const std::vector<int>& codes, const std::vector<int>& widths, bool lsbFirst);
