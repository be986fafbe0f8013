// Output side of the JPEG library's colour converter: turns decoded sample
// planes into 8-bit blue, green, red pixels.
//
// Samples are quarter units (four times the 8-bit value, level shift
// removed).  YCbCr goes through five process-wide tables of 4096 entries
// (Y, Cb to G, Cr to G, Cr to R, Cb to B) indexed by the low 12 bits of a
// sample, whose sums give a channel in 16.16 fixed point; the tables are
// built once, on first use.  RGB and grey samples map back to 8 bits by
// s / 4 (toward zero) + 128, clamped, the rule of the fast grey kernels.
#pragma once

#include "RavBH/RavBHJFrameHeader.h"

#include <cstdint>

struct RavBHJYCbCrTables {
    int32_t y[4096];
    int32_t cbG[4096];
    int32_t crG[4096];
    int32_t crR[4096];
    int32_t cbB[4096];
};

// The process-wide tables (built on the first call, thread-safe).
const RavBHJYCbCrTables& RavBHJGetYCbCrTables();

// 16.16 sum to a byte: 0 for sums of 0 or less, 255 from 2^24 up.
inline uint8_t RavBHJClampSum(int32_t s)
{
    return s <= 0 ? uint8_t{0} : (s > 0xFFFFFF ? uint8_t{255} : static_cast<uint8_t>(s >> 16));
}

// Quarter units of an RGB or grey sample to a byte.
inline uint8_t RavBHJQuarterToByte(int32_t s)
{
    const int32_t v = s / 4 + 128;
    return v < 0 ? uint8_t{0} : (v > 255 ? uint8_t{255} : static_cast<uint8_t>(v));
}

// Blue, green, red of one YCbCr pixel from quarter-unit samples.
inline void RavBHJYCbCrPixel(const RavBHJYCbCrTables& t, int32_t y, int32_t cb, int32_t cr, uint8_t* bgr)
{
    const int32_t ty = t.y[y & 0xFFF];
    bgr[0] = RavBHJClampSum(ty + t.cbB[cb & 0xFFF]);
    bgr[1] = RavBHJClampSum(ty + t.cbG[cb & 0xFFF] + t.crG[cr & 0xFFF]);
    bgr[2] = RavBHJClampSum(ty + t.crR[cr & 0xFFF]);
}

// Input side: eight process-wide tables of 256 entries, round(x k 256)
// with halves up, for the JFIF coefficients k (Y: 0.299, 0.587, 0.114; Cb:
// -0.16874, -0.33126, 0.5; Cr: 0.5, -0.41869, -0.08131; the two 0.5 share a
// table).  A sample is TR[R] + TG[G] + TB[B] + bias: 256 times the
// level-shifted component value.
struct RavBHJInputWeights {
    const int32_t* r;
    const int32_t* g;
    const int32_t* b;
    int32_t bias;
};

class RavBHJImageConverter {
public:
    // The weights of component 0 (Y, bias -32768), 1 (Cb) or 2 (Cr); the
    // tables are built on the first call (thread-safe).
    static RavBHJInputWeights InputWeights(int32_t component);

    // Takes the frame's colour code, deriving it when still 0: one component
    // gives 2 (grey); three components with the identifiers R, G, B give 3,
    // else 1 (YCbCr); other counts give 4.  The derived code is written back.
    explicit RavBHJImageConverter(RavBHJFrameHeader& frame);

    int32_t ColourCode() const { return m_code; }

    // Converts count pixels; each plane row gives one sample per pixel
    // (planes 1 and 2 are read for colour codes 1 and 3 only).  Pixels are
    // pixelBytes apart at out (blue, green, red; a fourth byte is left as it is).
    void ConvertRow(const int32_t* p0, const int32_t* p1, const int32_t* p2, int32_t count, uint8_t* out,
                    int32_t pixelBytes) const;

private:
    int32_t m_code;
    const RavBHJYCbCrTables* m_tables = nullptr;
};
