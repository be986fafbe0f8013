/*
 * Turns 8 x 8 samples into quantised DCT coefficients in integer arithmetic. Transform calls
 * Forward, which runs Pass over the rows and then the columns, and divides the scaled result using
 * the m_half and m_reciprocal values that Init prepared. Init must run again when the table
 * changes, since only these derived values are kept.
 */
#include "RavBH/RavBHJFDCT.h"

#include "RavBH/RavBHJFDCTMethod.h"

#include <cstdlib>

namespace {

// cos-based constants scaled by 2^13.
constexpr int64_t k0_298631336 = 2446;
constexpr int64_t k0_390180644 = 3196;
constexpr int64_t k0_541196100 = 4433;
constexpr int64_t k0_765366865 = 6270;
constexpr int64_t k0_899976223 = 7373;
constexpr int64_t k1_175875602 = 9633;
constexpr int64_t k1_501321110 = 12299;
constexpr int64_t k1_847759065 = 15137;
constexpr int64_t k1_961570560 = 16069;
constexpr int64_t k2_053119869 = 16819;
constexpr int64_t k2_562915447 = 20995;
constexpr int64_t k3_072711026 = 25172;
constexpr int kConstBits = 13;
constexpr int kTotalShift = 37;  // 2^3 (transform gain) x 2^8 (input scale) x 2^26 (two passes of constants)

// One 8-point pass; in[step * i] to out[step * i].  Every output carries one
// factor of 2^13 more than the input.
[[gnu::always_inline]] inline void Pass(const int64_t* in, int64_t* out, int step)
{
    const int64_t d0 = in[0], d1 = in[step], d2 = in[2 * step], d3 = in[3 * step];
    const int64_t d4 = in[4 * step], d5 = in[5 * step], d6 = in[6 * step], d7 = in[7 * step];
    const int64_t t0 = d0 + d7, t7 = d0 - d7, t1 = d1 + d6, t6 = d1 - d6;
    const int64_t t2 = d2 + d5, t5 = d2 - d5, t3 = d3 + d4, t4 = d3 - d4;
    // Even part.
    const int64_t t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
    // Shifted up so that these two outputs carry the same 2^13 factor as those multiplied by
    // constants.
    out[0] = (t10 + t11) << kConstBits;
    out[4 * step] = (t10 - t11) << kConstBits;
    const int64_t z1 = (t12 + t13) * k0_541196100;
    out[2 * step] = z1 + t13 * k0_765366865;
    out[6 * step] = z1 - t12 * k1_847759065;
    // Odd part.
    const int64_t z5 = (t4 + t5 + t6 + t7) * k1_175875602;
    const int64_t a4 = t4 * k0_298631336, a5 = t5 * k2_053119869, a6 = t6 * k3_072711026, a7 = t7 * k1_501321110;
    const int64_t za = -(t4 + t7) * k0_899976223, zb = -(t5 + t6) * k2_562915447;
    const int64_t zc = -(t4 + t6) * k1_961570560 + z5, zd = -(t5 + t7) * k0_390180644 + z5;
    out[7 * step] = a4 + za + zc;
    out[5 * step] = a5 + zb + zd;
    out[3 * step] = a6 + zb + zc;
    out[step] = a7 + za + zd;
}

}  // namespace

RavBHJFDCT::RavBHJFDCT() : m_method(RavBHJGetDefaultFDCTMethod())
{
    // A table of ones lets Transform run before Init is called with a real table: it then only
    // rounds and limits.
    const uint16_t ones[64] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                               1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                               1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    Init(ones);
}

void RavBHJFDCT::Init(const uint16_t* quant)
{
    for (int i = 0; i < 64; ++i) {
        const uint64_t q = quant[i] ? quant[i] : 1;
        m_half[i] = static_cast<int64_t>(q << (kTotalShift - 1));
        // Rounded up so that exact multiples do not fall one short: for q = 3 it is 366503875926,
        // and 3 times that shifted down by 40 gives 1, where the rounded-down value would give 0.
        m_reciprocal[i] = ((uint64_t{1} << 40) + q - 1) / q;
    }
}

void RavBHJFDCT::Forward(const int32_t* samples, int64_t* out)
{
    int64_t rows[64];
    int64_t in[64];
    for (int i = 0; i < 64; ++i)
        in[i] = samples[i];
    for (int r = 0; r < 8; ++r)
        Pass(in + 8 * r, rows + 8 * r, 1);
    // The column pass takes the unrounded row results. If all samples are 256, each row's first
    // term is 2^24 and out[0] is 2^40, which is 8 x 2^37.
    for (int c = 0; c < 8; ++c)
        Pass(rows + c, out + c, 8);
}

void RavBHJFDCT::Transform(const int32_t* samples, int16_t* coefficients) const
{
    int64_t d[64];
    Forward(samples, d);
    for (int i = 0; i < 64; ++i) {
        // round(a / (q 2^37)), halves up, is floor(floor((a + q 2^36) / 2^37) / q);
        // the inner value stays below 2^17, where the 40-bit reciprocal
        // divides exactly.
        const int64_t a = d[i] < 0 ? -d[i] : d[i];
        // Working on the magnitude makes halves round away from zero: with q = 16, a = 24 x 2^37
        // gives m = 24 + 8 = 32 and n = 2, and an input of -24 x 2^37 ends as -2.
        const uint64_t m = static_cast<uint64_t>(a + m_half[i]) >> kTotalShift;
        int64_t n = static_cast<int64_t>((m * m_reciprocal[i]) >> 40);
        // The limit applies before the sign returns, so the range is symmetric: an AC value of
        // -1030 becomes -1023.
        const int64_t limit = i == 0 ? 2047 : 1023;
        if (n > limit)
            n = limit;
        coefficients[i] = static_cast<int16_t>(d[i] < 0 ? -n : n);
    }
}
