/*
 * Runs an 8-point butterfly down the columns into a 64-entry workspace, then along its rows into
 * the output, for both the accurate and the fast kernels. RavBHJBuildScaledQuantTable has to fill
 * the table first: its entries carry a factor of 128, and the final division by 256 takes the
 * working precision out again. With a step of 16, entry 0 is 2048, so a lone DC coefficient of 10
 * becomes 20480 and every output is 80, a sample of 20 in quarter units. Nothing is kept between
 * calls.
 */
#include "RavBH/RavBHJIDCT.h"

#include <algorithm>

namespace {

// AAN scale factors s[k] = sqrt(2) cos(k pi / 16), s[0] = 1, at single
// precision.
constexpr float kScale[8] = {1.0f, 1.3870399f, 1.3065630f, 1.1758755f, 1.0f, 0.78569496f, 0.54119611f, 0.27589938f};

// Products of a coefficient and its scaled step are limited to these
// bounds.  A valid 8-bit image stays below 2^19 and a 12-bit one below 2^23;
// the butterflies of either kernel grow a value by less than 12 per pass, so
// the fast kernels' 32-bit sums and the accurate kernel's 64-bit products by
// constants cannot overflow.
constexpr int64_t kAccurateLimit = int64_t{1} << 26;
// Two passes grow a value by less than 12 x 12 = 144, and 2^23 x 144 is about 1.21e9, still under
// 2^31. From 2^26 the same growth reaches 9.7e9, so the accurate workspace has to be 64-bit.
constexpr int64_t kFastLimit = int64_t{1} << 23;

inline int64_t AccurateProduct(int16_t coef, int32_t step)
{
    return std::clamp<int64_t>(int64_t{coef} * step, -kAccurateLimit, kAccurateLimit);
}

inline int32_t FastProduct(int16_t coef, int32_t step)
{
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{coef} * step, -kFastLimit, kFastLimit));
}

// x * k / 4096 rounded to nearest, halves away from zero.
inline int64_t R(int64_t x, int64_t k)
{
    const int64_t p = x * k;
    // Rounding the magnitude keeps both signs symmetric; a right shift of a negative product would
    // round down instead. A product of 2048 gives 1 and -2048 gives -1.
    const int64_t m = p < 0 ? -p : p;
    const int64_t q = ((m >> 11) + 1) >> 1;
    return p < 0 ? -q : q;
}

// One 8-point pass of the accurate kernel; put(i, v) receives output i.
template <class Out>
inline void AccurateButterfly(const int64_t* p, Out&& put)
{
    const int64_t tmp10 = p[0] + p[4];
    const int64_t tmp11 = p[0] - p[4];
    const int64_t tmp13 = p[2] + p[6];
    const int64_t tmp12 = R(p[2] - p[6], 5792) - tmp13;
    const int64_t tmp0 = tmp10 + tmp13;
    const int64_t tmp3 = tmp10 - tmp13;
    const int64_t tmp1 = tmp11 + tmp12;
    const int64_t tmp2 = tmp11 - tmp12;

    const int64_t z13 = p[5] + p[3];
    const int64_t z10 = p[5] - p[3];
    const int64_t z11 = p[1] + p[7];
    const int64_t z12 = p[1] - p[7];
    const int64_t tmp7 = z11 + z13;
    const int64_t o11 = R(z11 - z13, 5792);
    const int64_t z5 = R(z10 + z12, 7568);
    const int64_t o10 = R(z12, 4433) - z5;
    const int64_t o12 = R(z10, -10703) + z5;
    const int64_t tmp6 = o12 - tmp7;
    const int64_t tmp5 = o11 - tmp6;
    const int64_t tmp4 = o10 + tmp5;

    put(0, tmp0 + tmp7);
    put(7, tmp0 - tmp7);
    put(1, tmp1 + tmp6);
    put(6, tmp1 - tmp6);
    put(2, tmp2 + tmp5);
    put(5, tmp2 - tmp5);
    put(4, tmp3 + tmp4);
    put(3, tmp3 - tmp4);
}

inline int32_t F(int32_t x, int32_t k)
{
    // Shifting before multiplying keeps the product within 32 bits at the cost of the low four
    // bits of x: x = 100 with k = 22 gives 6 * 22 = 132, not 137.
    return (x >> 4) * k;
}

// One 8-point pass of the fast kernel with the inputs beyond N taken as 0.
template <int N, class Out>
inline void FastButterfly(const int32_t* in, Out&& put)
{
    const int32_t p0 = in[0];
    const int32_t p1 = N > 1 ? in[1] : 0;
    const int32_t p2 = N > 2 ? in[2] : 0;
    const int32_t p3 = N > 3 ? in[3] : 0;
    const int32_t p4 = N > 4 ? in[4] : 0;
    const int32_t p5 = N > 5 ? in[5] : 0;
    const int32_t p6 = N > 6 ? in[6] : 0;
    const int32_t p7 = N > 7 ? in[7] : 0;
    int32_t tmp0, tmp1, tmp2, tmp3, tmp4, tmp5, tmp6, tmp7;
    if constexpr (N == 2) {
        tmp0 = tmp1 = tmp2 = tmp3 = p0;
        // This is the general odd half with p3, p5 and p7 at zero, so z11 and z12 both equal p1:
        // tmp5 becomes 22d - (29d - p1) and tmp4 becomes 17d - 29d + tmp5. A constant changed in
        // the other branch must be changed here too.
        const int32_t d = p1 >> 4;
        tmp7 = p1;
        tmp6 = 29 * d - p1;
        tmp5 = p1 - 7 * d;
        tmp4 = p1 - 19 * d;
    } else {
        const int32_t tmp10 = p0 + p4;
        const int32_t tmp11 = p0 - p4;
        const int32_t tmp13 = p2 + p6;
        // With p6 at zero, 22 sixteenths of p2 less p2 itself leave 6 sixteenths; the short form
        // ignores the low four bits of p2, so it can differ by up to 15.
        const int32_t tmp12 = N == 8 ? F(p2 - p6, 22) - tmp13 : F(p2, 6);
        tmp0 = tmp10 + tmp13;
        tmp3 = tmp10 - tmp13;
        tmp1 = tmp11 + tmp12;
        tmp2 = tmp11 - tmp12;
        const int32_t z13 = p5 + p3;
        const int32_t z10 = p5 - p3;
        const int32_t z11 = p1 + p7;
        const int32_t z12 = p1 - p7;
        tmp7 = z11 + z13;
        const int32_t o11 = F(z11 - z13, 22);
        const int32_t z5 = F(z10 + z12, 29);
        tmp6 = z5 - F(z10, 41) - tmp7;
        tmp5 = o11 - tmp6;
        tmp4 = F(z12, 17) - z5 + tmp5;
    }
    put(0, tmp0 + tmp7);
    put(7, tmp0 - tmp7);
    put(1, tmp1 + tmp6);
    put(6, tmp1 - tmp6);
    put(2, tmp2 + tmp5);
    put(5, tmp2 - tmp5);
    put(4, tmp3 + tmp4);
    put(3, tmp3 - tmp4);
}

template <int N>
void IdctFast(const int32_t* table, const int16_t* coef, int16_t* out)
{
    // Columns from N on stay uninitialised. That holds only because the row pass uses the same N
    // and so never reads them.
    int32_t ws[64];
    for (int c = 0; c < N; ++c) {
        bool acZero = true;
        for (int r = 1; r < N; ++r)
            acZero &= coef[8 * r + c] == 0;
        // With only the first input non-zero, the butterfly puts that value in all eight outputs,
        // so the shortcut gives the same result.
        if (acZero) {
            const int32_t dc = FastProduct(coef[c], table[c]);
            for (int r = 0; r < 8; ++r)
                ws[8 * r + c] = dc;
            continue;
        }
        int32_t p[8];
        for (int r = 0; r < N; ++r)
            p[r] = FastProduct(coef[8 * r + c], table[8 * r + c]);
        FastButterfly<N>(p, [&](int r, int32_t v) { ws[8 * r + c] = v; });
    }
    for (int r = 0; r < 8; ++r) {
        int16_t* row = out + 8 * r;
        // C++20 conversions are modular: hostile blocks wrap, valid ones fit.
        FastButterfly<N>(ws + 8 * r, [&](int k, int32_t v) { row[k] = static_cast<int16_t>(v >> 8); });
    }
}

}  // namespace

void RavBHJBuildScaledQuantTable(const uint16_t* quant, int32_t* table)
{
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            // Truncating after adding 16384.5 rounds to nearest: a step of 16 at (1, 1) gives
            // 3940.1 and is stored as 3940. Even a step of 65535 stays near 16.1 million, within
            // 32 bits.
            const long double t = static_cast<long double>(quant[8 * i + j]) * kScale[i] * kScale[j] * 256.0L * 0.5L +
                                  16384.5L;
            table[8 * i + j] = static_cast<int32_t>(t) - 16384;
        }
}

void RavBHJIdctAAN(const int32_t* table, const int16_t* coef, int32_t* out, int32_t rowStride)
{
    int64_t ws[64];
    for (int c = 0; c < 8; ++c) {
        bool acZero = true;
        for (int r = 1; r < 8; ++r)
            acZero &= coef[8 * r + c] == 0;
        if (acZero) {
            const int64_t dc = AccurateProduct(coef[c], table[c]);
            for (int r = 0; r < 8; ++r)
                ws[8 * r + c] = dc;
            continue;
        }
        int64_t p[8];
        for (int r = 0; r < 8; ++r)
            p[r] = AccurateProduct(coef[8 * r + c], table[8 * r + c]);
        AccurateButterfly(p, [&](int r, int64_t v) { ws[8 * r + c] = v; });
    }
    for (int r = 0; r < 8; ++r) {
        int32_t* row = out + static_cast<int64_t>(r) * rowStride;
        AccurateButterfly(ws + 8 * r, [&](int k, int64_t v) {
            // Halves go away from zero, so 128 gives 1 and -128 gives -1, whereas the fast
            // kernels' shift rounds down.
            row[k] = static_cast<int32_t>(v >= 0 ? (v + 128) / 256 : -((128 - v) / 256));
        });
    }
}

void RavBHJIdctFast8(const int32_t* table, const int16_t* coef, int16_t* out)
{
    IdctFast<8>(table, coef, out);
}

void RavBHJIdctFast6(const int32_t* table, const int16_t* coef, int16_t* out)
{
    IdctFast<6>(table, coef, out);
}

void RavBHJIdctFast4(const int32_t* table, const int16_t* coef, int16_t* out)
{
    IdctFast<4>(table, coef, out);
}

void RavBHJIdctFast2(const int32_t* table, const int16_t* coef, int16_t* out)
{
    IdctFast<2>(table, coef, out);
}
