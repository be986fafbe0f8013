// Test-only lossless JPEG encoder (SOF3, Huffman): makes streams for the
// decoder's tests, fuzz seeds and benchmarks, including the variants the
// decoder must refuse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rav_test {

struct LosslessJpegOptions {
    int precision = 16;         // P, 2..16 (not checked: hostile streams welcome)
    int predictor = 1;          // Ss, 1..7
    int pointTransform = 0;     // Al
    int components = 1;         // Nf
    int restartInterval = 0;    // in MCUs (samples per component); 0 none
    bool dngRule = false;       // category 16 followed by 16 bits
    bool separateTables = false;  // one DC table per component
    bool frequencyOrder = true;   // shortest codes for the most frequent categories
    std::vector<int> ids;       // component ids, default 1..Nf
};

// samples: width x height x components, interleaved, full (unshifted) values.
std::vector<uint8_t> EncodeLosslessJpeg(const uint16_t* samples, int width, int height,
                                        const LosslessJpegOptions& options);

// A reduced-size frame: three components, the luma (width x height) sampled
// h x v, the two chroma components (width / h x height / v) once per block;
// predictor 1, one table; MCUs of h x v luma samples row by row, then Cb,
// Cr.  Samples are full values of the precision.
std::vector<uint8_t> EncodeLosslessJpegReducedSize(const std::vector<uint16_t>& luma, const std::vector<uint16_t>& cb,
                                                   const std::vector<uint16_t>& cr, int width, int height, int h,
                                                   int v, int precision);

// Deterministic smooth-plus-noise test image of the given bit depth.
std::vector<uint16_t> MakeTestSamples(int width, int height, int components, int bits, uint32_t seed);

// Offset just past the first start-of-scan header of a JPEG stream, or 0.
size_t ScanDataOffset(const std::vector<uint8_t>& jpeg);

}  // namespace rav_test
