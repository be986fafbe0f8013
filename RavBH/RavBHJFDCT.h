// Forward DCT and quantisation of the JPEG encoder, one object per
// component.  The transform is the accurate integer form of the
// Loeffler-Ligtenberg-Moschytz factorisation with 13-bit constants, carried
// in 64 bits through both passes so that no rounding happens before the
// quantiser: the result is F(u, v) of the standard scaled by 2^37 (the input
// is 256 times the level-shifted sample).  Quantisation divides by the
// table entry, halves away from zero, and keeps AC values within category
// 10 (-1023 .. 1023) and DC values within category 11.
#pragma once

#include <cstdint>

class RavBHJFDCT {
public:
    // Copies the process-wide method default.  Every method value runs the
    // same transform: no other method is defined.
    RavBHJFDCT();

    // Quantisation table, 64 entries in natural order (0 is taken as 1).
    void Init(const uint16_t* quant);
    int32_t Method() const { return m_method; }

    // 64 samples in, 64 quantised coefficients out, both in natural order.
    void Transform(const int32_t* samples, int16_t* coefficients) const;

    // The unquantised transform, scaled by 2^37 (tests and the quantiser).
    static void Forward(const int32_t* samples, int64_t* out);

private:
    int32_t m_method = 0;
    int64_t m_half[64] = {};        // q x 2^36: half the divisor q x 2^37
    uint64_t m_reciprocal[64] = {}; // ceil(2^40 / q)
};
