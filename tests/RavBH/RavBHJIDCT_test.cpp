#include "RavBH/RavBHJHuffmanDecoder.h"
#include "RavBH/RavBHJIDCT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

namespace {

// Exact inverse DCT of dequantised coefficients, in quarter units.
void ReferenceIdct(const int16_t* coef, const uint16_t* quant, double* out)
{
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            double s = 0;
            for (int v = 0; v < 8; ++v)
                for (int u = 0; u < 8; ++u) {
                    const double cu = u ? 1 : std::sqrt(0.5), cv = v ? 1 : std::sqrt(0.5);
                    s += cu * cv * coef[8 * v + u] * quant[8 * v + u] * std::cos((2 * x + 1) * u * M_PI / 16) *
                         std::cos((2 * y + 1) * v * M_PI / 16);
                }
            out[8 * y + x] = s;  // (1/4) sum in samples, times 4
        }
}

std::vector<int16_t> RandomBlock(std::mt19937& rng, int region, int amplitude)
{
    std::vector<int16_t> b(64, 0);
    std::uniform_int_distribution<int> d(-amplitude, amplitude);
    for (int r = 0; r < region; ++r)
        for (int c = 0; c < region; ++c)
            b[8 * r + c] = static_cast<int16_t>(d(rng) / (1 + r + c));
    return b;
}

}  // namespace

TEST(RavBHJIDCT, ScaledTableEntries)
{
    uint16_t quant[64];
    std::fill(quant, quant + 64, 1);
    quant[0] = 16;
    quant[9] = 2;
    int32_t table[64];
    RavBHJBuildScaledQuantTable(quant, table);
    EXPECT_EQ(table[0], 2048);
    EXPECT_EQ(table[9], 493);
    // Steps that do not fit 16 bits keep their sign.
    quant[9] = 200;
    quant[1] = 255;
    RavBHJBuildScaledQuantTable(quant, table);
    EXPECT_EQ(table[9], 49251);
    EXPECT_GT(table[1], 32767);
}

TEST(RavBHJIDCT, AccurateKernelDcAndAgainstTheExactTransform)
{
    int32_t table[64] = {};
    table[0] = 128;
    int16_t coef[64] = {};
    coef[0] = 16;
    int32_t out[64];
    RavBHJIdctAAN(table, coef, out, 8);
    for (int32_t v : out)
        EXPECT_EQ(v, 8);

    // Random blocks at a range of steps: within one quarter unit of exact.
    std::mt19937 rng(7);
    uint16_t quant[64];
    for (int k = 0; k < 64; ++k)
        quant[k] = static_cast<uint16_t>(1 + (k * 7) % 40);
    RavBHJBuildScaledQuantTable(quant, table);
    int worst = 0;
    for (int t = 0; t < 300; ++t) {
        const auto b = RandomBlock(rng, 8, 60);
        double ref[64];
        ReferenceIdct(b.data(), quant, ref);
        int32_t got[80];
        RavBHJIdctAAN(table, b.data(), got, 10);  // a wider row stride
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                worst = std::max(worst, static_cast<int>(std::lround(std::abs(got[10 * y + x] - ref[8 * y + x]))));
    }
    EXPECT_LE(worst, 1);
}

TEST(RavBHJIDCT, FastKernelsReadOnlyTheirRegion)
{
    std::mt19937 rng(11);
    uint16_t quant[64];
    for (int k = 0; k < 64; ++k)
        quant[k] = static_cast<uint16_t>(2 + k % 9);
    int32_t table[64];
    RavBHJBuildScaledQuantTable(quant, table);
    for (int t = 0; t < 200; ++t) {
        // 2 x 2 blocks: the 2-point member equals the full one.
        const auto b2 = RandomBlock(rng, 2, 200);
        int16_t a[64], b[64];
        RavBHJIdctFast8(table, b2.data(), a);
        RavBHJIdctFast2(table, b2.data(), b);
        EXPECT_TRUE(std::equal(a, a + 64, b));
        // Coefficients outside the region (here zigzag 30, row 2 column 5)
        // change nothing.
        auto b4 = RandomBlock(rng, 4, 200);
        RavBHJIdctFast4(table, b4.data(), a);
        b4[kRavBHJZigzag[30]] = 77;
        RavBHJIdctFast4(table, b4.data(), b);
        EXPECT_TRUE(std::equal(a, a + 64, b));
        auto b6 = RandomBlock(rng, 6, 200);
        RavBHJIdctFast6(table, b6.data(), a);
        b6[7] = b6[63] = -500;
        RavBHJIdctFast6(table, b6.data(), b);
        EXPECT_TRUE(std::equal(a, a + 64, b));
    }
    // The fast kernel stays near the exact transform: its factors are within
    // a few percent, so on these busy blocks (samples up to about 800
    // quarter units) it is off by a few 8-bit levels at most.
    int worst = 0;
    for (int t = 0; t < 200; ++t) {
        const auto blk = RandomBlock(rng, 8, 40);
        double ref[64];
        ReferenceIdct(blk.data(), quant, ref);
        int16_t got[64];
        RavBHJIdctFast8(table, blk.data(), got);
        for (int k = 0; k < 64; ++k)
            worst = std::max(worst, static_cast<int>(std::lround(std::abs(got[k] - ref[k]))));
    }
    EXPECT_LE(worst, 24);
}

TEST(RavBHJIDCT, HostileBlocksStayDefined)
{
    // Largest coefficients with the largest steps: no kernel may overflow
    // (the sanitizer build checks), and outputs stay finite.
    uint16_t quant[64];
    std::fill(quant, quant + 64, 65535);
    int32_t table[64];
    RavBHJBuildScaledQuantTable(quant, table);
    std::mt19937 rng(3);
    for (int t = 0; t < 100; ++t) {
        int16_t coef[64];
        for (auto& c : coef)
            c = (rng() & 1) ? 32767 : -32768;
        int32_t out[64];
        int16_t fast[64];
        RavBHJIdctAAN(table, coef, out, 8);
        RavBHJIdctFast8(table, coef, fast);
        RavBHJIdctFast6(table, coef, fast);
        RavBHJIdctFast4(table, coef, fast);
        RavBHJIdctFast2(table, coef, fast);
        for (int32_t v : out)
            EXPECT_LT(std::abs(int64_t{v}), int64_t{1} << 30);
    }
}
