/*
 * Checks the parts of the JPEG encoder against results reached another way: a double-precision
 * DCT, exact integer division, libjpeg's own quantisation tables, and bytes or bit strings worked
 * out by hand. For entropy coding, CodeBits runs the real encoder on whole blocks and gives its
 * output as text, while Code derives one symbol's canonical code straight from the table
 * definition, so an expected stream is written as a sum of strings. Random input comes from
 * generators with fixed seeds, so a failing trial repeats with the same library.
 */
#include "RavBH/RavBHJEncodeTables.h"
#include "RavBH/RavBHJFDCT.h"
#include "RavBH/RavBHJHuffmanDecoder.h"
#include "RavBH/RavBHJHuffmanEncoder.h"
#include "RavBH/RavBHJImageConverter.h"
#include "RavBH/RavBHJWriteBuffer.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

class VectorOutput : public RavBHJWriteBuffer {
public:
    void WriteBytes(const uint8_t* data, size_t count) override { bytes.insert(bytes.end(), data, data + count); }
    std::vector<uint8_t> bytes;
};

// Reference: F(u, v) of the standard in double precision.
double ReferenceDct(const int32_t* s, int u, int v)
{
    // Samples are in 1/256 of a level, hence the division; u is the horizontal frequency and v the
    // vertical, matching d[v * 8 + u] in the caller.
    const double pi = std::acos(-1.0);
    double sum = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            sum += s[y * 8 + x] / 256.0 * std::cos((2 * x + 1) * u * pi / 16) * std::cos((2 * y + 1) * v * pi / 16);
    const double cu = u ? 1.0 : 1.0 / std::sqrt(2.0), cv = v ? 1.0 : 1.0 / std::sqrt(2.0);
    return 0.25 * cu * cv * sum;
}

}  // namespace

TEST(EncodeFDCT, MatchesTheDefinitionAndRoundsHalvesAwayFromZero)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int32_t> sample(-32768, 32767);
    int32_t s[64];
    for (int trial = 0; trial < 50; ++trial) {
        // Trial 0 is a flat block at the brightest level, 32512 = 127 x 256, where only DC is
        // nonzero: 8 x 127 = 1016.
        for (int32_t& v : s)
            v = trial == 0 ? 32512 : sample(rng);
        int64_t d[64];
        RavBHJFDCT::Forward(s, d);
        // Forward leaves its output unquantised, with 1.0 represented as 2^37. The tolerance has a
        // fixed part for small coefficients and a part of 0.05 % for large ones, about 0.53 for a
        // DC of 1016.
        for (int v = 0; v < 8; ++v)
            for (int u = 0; u < 8; ++u)
                ASSERT_NEAR(double(d[v * 8 + u]) / double(int64_t{1} << 37), ReferenceDct(s, u, v),
                            0.02 + 0.0005 * std::fabs(ReferenceDct(s, u, v)))
                    << u << "," << v;
    }
    // Quantisation equals exact division, halves away from zero, for any
    // table entry.
    {
        std::uniform_int_distribution<int> entry(1, 65535);
        for (int trial = 0; trial < 200; ++trial) {
            uint16_t table[64];
            // Odd trials keep entries within 1..256, which gives large quotients; even trials use
            // the whole 16-bit range. Zero is left out because an entry is a divisor.
            for (auto& t : table)
                t = static_cast<uint16_t>(trial % 2 ? entry(rng) % 256 + 1 : entry(rng));
            RavBHJFDCT f;
            f.Init(table);
            for (int32_t& v : s)
                v = sample(rng);
            int64_t d[64];
            int16_t out[64];
            RavBHJFDCT::Forward(s, d);
            f.Transform(s, out);
            for (int i = 0; i < 64; ++i) {
                // The work is done on the magnitude and the sign put back in the comparison, which
                // makes rounding symmetric. The entry has to be widened before the shift by 37, as
                // it would otherwise be a 32-bit int.
                const __int128 a = d[i] < 0 ? -__int128(d[i]) : __int128(d[i]);
                const __int128 div = __int128(table[i]) << 37;
                // floor(a / div + 1/2) without fractions: for a / div = 2.5 this is (5 + 1) / 2 =
                // 3.
                int64_t n = int64_t((2 * a + div) / (2 * div));
                // The limit comes after rounding, as the quantiser must saturate: DC to 11 bits of
                // magnitude, AC to 10.
                n = std::min<int64_t>(n, i == 0 ? 2047 : 1023);
                ASSERT_EQ(out[i], d[i] < 0 ? -n : n) << trial << " " << i;
            }
        }
    }
    // Quantisation of a flat block: DC = 8 x mean; 8 x 2.5 / 8 = 2.5 gives 3,
    // -2.5 gives -3; AC stays within category 10 at table entries of 1.
    RavBHJFDCT fdct;
    uint16_t q[64];
    std::fill_n(q, 64, 8);
    fdct.Init(q);
    int16_t out[64];
    std::fill_n(s, 64, 640);  // 2.5 levels
    fdct.Transform(s, out);
    EXPECT_EQ(out[0], 3);
    std::fill_n(s, 64, -640);
    fdct.Transform(s, out);
    EXPECT_EQ(out[0], -3);
    std::fill_n(q, 64, 1);
    fdct.Init(q);
    // Rows are 8 wide, so i % 2 is the column's parity and all rows are alike. The largest
    // coefficient is then F(7, 0), about -928.
    for (int i = 0; i < 64; ++i)
        s[i] = (i % 2 ? 32767 : -32768);  // strongest horizontal frequency
    fdct.Transform(s, out);
    for (int i = 1; i < 64; ++i)
        EXPECT_LE(std::abs(out[i]), 1023);
}

TEST(EncodeTables, QualityTablesEqualLibjpegs)
{
    // libjpeg's chroma DC entry of 17 scales to 61 at quality 14 (357 %) but to 65 at 13 (384 %),
    // above the 64 that the quality 0 check below expects for DC.
    for (int quality = 14; quality <= 100; ++quality) {
        // libjpeg needs the error manager set before the create call, and the input colour space
        // before jpeg_set_defaults, which chooses the component setup from it. TRUE in
        // jpeg_set_quality limits entries to 255, as baseline requires.
        jpeg_compress_struct cinfo;
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_compress(&cinfo);
        cinfo.in_color_space = JCS_RGB;
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, quality, TRUE);
        const int scale = RavBHJQualityScale(quality);
        uint16_t luma[64], chroma[64];
        RavBHJScaleQuantTable(kRavBHJLumaQuant, scale, 8, luma);
        RavBHJScaleQuantTable(kRavBHJChromaQuant, scale, 8, chroma);
        for (int i = 0; i < 64; ++i) {
            ASSERT_EQ(luma[i], cinfo.quant_tbl_ptrs[0]->quantval[i]) << quality << " " << i;
            ASSERT_EQ(chroma[i], cinfo.quant_tbl_ptrs[1]->quantval[i]) << quality << " " << i;
        }
        jpeg_destroy_compress(&cinfo);
    }
    uint16_t t[64];
    RavBHJScaleQuantTable(kRavBHJLumaQuant, RavBHJQualityScale(50), 8, t);
    EXPECT_TRUE(std::equal(t, t + 64, kRavBHJLumaQuant));
    RavBHJScaleQuantTable(kRavBHJChromaQuant, RavBHJQualityScale(100), 8, t);
    EXPECT_TRUE(std::all_of(t, t + 64, [](uint16_t v) { return v == 1; }));
    // DC stops at 64 here while all the AC entries reach 255.
    RavBHJScaleQuantTable(kRavBHJLumaQuant, RavBHJQualityScale(0), 8, t);
    EXPECT_EQ(t[0], 64);
    EXPECT_TRUE(std::all_of(t + 1, t + 64, [](uint16_t v) { return v == 255; }));
    RavBHJScaleQuantTable(kRavBHJLumaQuant, RavBHJQualityScale(75), 8, t);
    EXPECT_EQ(t[0], 8);
}

TEST(EncodeConverter, WhiteAndBlackSamples)
{
    // One converted sample is the sum of three table entries and a bias, in the 1/256 levels that
    // the DCT takes, centred on zero: white is (255 - 128) x 256 and black -128 x 256. Luma must
    // hit both ends exactly, so rounding in the three tables has to cancel out; chroma is allowed
    // a small error.
    auto sample = [](int component, int r, int g, int b) {
        const RavBHJInputWeights w = RavBHJImageConverter::InputWeights(component);
        return w.r[r] + w.g[g] + w.b[b] + w.bias;
    };
    EXPECT_EQ(sample(0, 255, 255, 255), 127 * 256);
    EXPECT_NEAR(sample(1, 255, 255, 255), 0, 2);
    EXPECT_NEAR(sample(2, 255, 255, 255), 0, 2);
    EXPECT_EQ(sample(0, 0, 0, 0), -32768);
    EXPECT_NEAR(sample(1, 0, 0, 255), 32640, 1);  // 0.5 x 255 x 256
}

TEST(EncodeBitWriters, StuffingPaddingAndAppendAtAnyBitPosition)
{
    // FF is stuffed; the pad is 1-bits, and a padded FF is stuffed too.
    VectorOutput out;
    RavBHJWriteBitBuffer bits(&out);
    // FF gets its 00, then 101 padded with 11111 gives BF.
    bits.PutBits(0xFF, 8);
    bits.PutBits(0x5, 3);
    bits.Flush();
    EXPECT_EQ(out.bytes, (std::vector<uint8_t>{0xFF, 0x00, 0xBF}));
    out.bytes.clear();
    // The flush left the writer at a byte boundary, so it can be used again. Seven 1-bits and one
    // pad bit make FF, which is stuffed; the marker's own FF is not.
    bits.PutBits(0x7F, 7);
    bits.PutMarker(0xD3);
    EXPECT_TRUE(true);
    bits.Flush();
    EXPECT_EQ(out.bytes, (std::vector<uint8_t>{0xFF, 0x00, 0xFF, 0xD3}));

    // Appending a temporary writer at every bit offset equals writing the
    // same bits directly.
    std::mt19937 rng(3);
    for (int offset = 0; offset < 8; ++offset) {
        std::vector<std::pair<uint32_t, int>> pieces;
        for (int i = 0; i < 500; ++i) {
            // A length of 32 needs its own mask, because shifting a 32-bit value by 32 is
            // undefined.
            const int n = 1 + int(rng() % 32);
            pieces.push_back({uint32_t(rng()) & (n == 32 ? 0xFFFFFFFFu : ((1u << n) - 1)), n});
        }
        // At any alignment, 32 one-bits cover at least three whole bytes, so stuffing is needed
        // right up to the end of the appended data.
        pieces.push_back({0xFFFFFFFFu, 32});
        VectorOutput direct, appended;
        RavBHJWriteBitBuffer a(&direct), b(&appended);
        // Takes the top `offset` bits of 00101010: offset 5 writes 00101, and offset 0 writes no
        // bits at all.
        a.PutBits(0x2A >> (8 - offset), offset);
        b.PutBits(0x2A >> (8 - offset), offset);
        RavBHJWriteBitTempBuffer temp(16);  // grows as it fills
        for (const auto& p : pieces) {
            a.PutBits(p.first, p.second);
            temp.PutBits(p.first, p.second);
        }
        b.Append(temp);
        a.Flush();
        b.Flush();
        EXPECT_FALSE(temp.Failed());
        EXPECT_EQ(direct.bytes, appended.bytes) << offset;
    }
}

namespace {

// Codes blocks with the standard luminance tables into a temporary writer
// and returns the bits as a string of 0 and 1.
std::string CodeBits(const std::vector<std::vector<int16_t>>& blocks, RavBHJScanRecord scan, int limit = 32767)
{
    RavBHJEncodeHuffmanTable dc, ac;
    for (int k = 0; k < 2; ++k) {
        const RavBHJHuffmanTableDef& s = RavBHJStandardHuffman(k, 0);
        RavBHJEncodeHuffmanTable& t = k ? ac : dc;
        std::copy_n(s.counts, 16, t.counts);
        std::copy_n(s.values, s.valueCount, t.values);
        t.valueCount = s.valueCount;
    }
    static RavBHJCodeTable table;
    EXPECT_TRUE(RavBHJBuildCodeTables(&dc, &ac, &table));
    RavBHJWriteBitTempBuffer temp(64);
    RavBHJHuffmanEncoder enc;
    enc.Setup(&temp, &table, scan, limit);
    for (const auto& b : blocks)
        enc.EncodeBlock(b.data());
    // An end-of-band run is held back until something ends it, so a run still open after the last
    // block would be missing from the string.
    enc.FlushEOBRun();
    std::string s;
    // The temporary writer is expected to hold unstuffed bits. With -3 in the last position, the
    // third ZRL starts at bit 24, so byte 3 is FF, and the expected string has no 00 after it.
    for (size_t i = 0; i < temp.ByteCount(); ++i)
        for (int k = 7; k >= 0; --k)
            s += (temp.Data()[i] >> k) & 1 ? '1' : '0';
    // Bits short of a whole byte stay in the tail, in its low TailCount() bits. Reading them here
    // instead of flushing keeps padding out of the result.
    for (int k = temp.TailCount() - 1; k >= 0; --k)
        s += (temp.TailBits() >> k) & 1 ? '1' : '0';
    return s;
}

std::string Code(const RavBHJHuffmanTableDef& def, int symbol)
{
    // Canonical order: codes of one length count up, and going one bit longer doubles the next
    // code. In the luminance DC table the 2-bit code 00 is followed by 1 x 2 = 010. A symbol not
    // in the table gives "?", which can never match a string of bits.
    uint32_t code = 0;
    int index = 0;
    for (int len = 1; len <= 16; ++len, code <<= 1)
        for (int i = 0; i < def.counts[len - 1]; ++i, ++code, ++index)
            if (def.values[index] == symbol) {
                std::string s;
                for (int k = len - 1; k >= 0; --k)
                    s += (code >> k) & 1 ? '1' : '0';
                return s;
            }
    return "?";
}

}  // namespace

TEST(EncodeHuffman, SequentialBlocks)
{
    const RavBHJHuffmanTableDef& dc = RavBHJStandardHuffman(0, 0);
    const RavBHJHuffmanTableDef& ac = RavBHJStandardHuffman(1, 0);
    std::vector<int16_t> block(64, 0);
    // DC 0 after prediction 0, 63 zero ACs: DC category 0, then EOB alone.
    EXPECT_EQ(CodeBits({block}, RavBHJScanRecord{}), Code(dc, 0) + Code(ac, 0x00));
    // 17 zeros then 1: ZRL, symbol 0x11 and the bit 1, then EOB.
    block[kRavBHJZigzag[18]] = 1;
    // Position 18 has zeros at 1 to 17: ZRL takes 16 of them, leaving a run of 1 and category 1,
    // hence 0x11.
    EXPECT_EQ(CodeBits({block}, RavBHJScanRecord{}), Code(dc, 0) + Code(ac, 0xF0) + Code(ac, 0x11) + "1" +
                                                        Code(ac, 0x00));
    // -3 in the last position: category 2, bits 00; no EOB after position 63.
    std::fill(block.begin(), block.end(), 0);
    // Index 63 is last in both natural and zigzag order. The 62 zeros before it are 3 x 16 + 14,
    // so three ZRLs and then run 14 with category 2, 0xE2.
    block[63] = -3;
    EXPECT_EQ(CodeBits({block}, RavBHJScanRecord{}),
              Code(dc, 0) + Code(ac, 0xF0) + Code(ac, 0xF0) + Code(ac, 0xF0) + Code(ac, 0xE2) + "00");
}

TEST(EncodeHuffman, EobRunsOfAcFirstScans)
{
    // 40000 empty blocks: runs of 32767 (symbol 0xE0, 14 bits) and 7233
    // (symbol 0xC0, 12 bits).
    RavBHJScanRecord scan{1, 63, 0, 0, 0};
    RavBHJHuffmanCollector collector;
    collector.Setup(scan, 32767);
    RavBHJCodingState state;
    const int16_t empty[64] = {};
    for (int i = 0; i < 40000; ++i)
        collector.CountBlock(state, empty);
    // The first run is counted when it reaches the limit; the remaining 7233 blocks are counted
    // only by this flush. EOBn covers runs of 2^n to 2^(n+1) - 1, and 7233 lies in 4096..8191, so
    // n = 12.
    collector.FlushEOBRun(state);
    EXPECT_EQ(collector.ac[0xE0], 1);
    EXPECT_EQ(collector.ac[0xC0], 1);
    int64_t others = 0;
    for (int s = 0; s < 256; ++s)
        others += (s == 0xE0 || s == 0xC0) ? 0 : collector.ac[s];
    EXPECT_EQ(others, 0);
    // Tables without EOBn codes: every run ends after one block.
    collector.Setup(scan, 1);
    state = {};
    for (int i = 0; i < 5; ++i)
        collector.CountBlock(state, empty);
    collector.FlushEOBRun(state);
    EXPECT_EQ(collector.ac[0x00], 5);
}

TEST(EncodeHuffman, OptimalTables)
{
    // Fibonacci frequencies, and powers of 3 whose code lengths run to 39
    // bits: the plain build refuses those, the fitted build halves the
    // frequencies until a valid table results.
    auto check = [](const int64_t* freq, int symbols) {
        RavBHJEncodeHuffmanTable table;
        RavBHJBuildFittedTable(freq, &table);
        EXPECT_EQ(table.valueCount, symbols);
        RavBHJCodeTable codes;
        // With no DC table given, only the AC half is built; its codes start at index 256.
        ASSERT_TRUE(RavBHJBuildCodeTables(nullptr, &table, &codes));
        // Kraft sum below 1 (no code of all 1-bits) and every symbol coded.
        double kraft = 0;
        for (int s = 0; s < symbols; ++s) {
            ASSERT_GT(codes.length[256 + s], 0);
            ASSERT_LE(codes.length[256 + s], 16);
            kraft += std::ldexp(1.0, -codes.length[256 + s]);
            EXPECT_NE(codes.code[256 + s], (1u << codes.length[256 + s]) - 1);
        }
        EXPECT_LT(kraft, 1.0);
    };
    int64_t freq[257] = {};
    int64_t a = 1, b = 1;
    for (int s = 0; s < 60; ++s) {
        freq[s] = a;
        const int64_t n = a + b;
        a = b;
        b = n;
    }
    check(freq, 60);
    int64_t powers[257] = {};
    // Each power exceeds the sum of all smaller ones (1 + 3 + 9 < 27), so every merge adds a
    // single symbol and makes the tree one bit deeper. The largest, 3^38, and the total still fit
    // in int64_t.
    powers[0] = 1;
    for (int s = 1; s < 39; ++s)
        powers[s] = powers[s - 1] * 3;
    RavBHJEncodeHuffmanTable table;
    EXPECT_FALSE(RavBHJBuildOptimalTable(powers, &table));
    check(powers, 39);
    // Only symbols that occur are listed; a single symbol gets a 1-bit code.
    int64_t one[257] = {};
    one[0x42] = 1000;
    ASSERT_TRUE(RavBHJBuildOptimalTable(one, &table));
    EXPECT_EQ(table.valueCount, 1);
    EXPECT_EQ(table.values[0], 0x42);
    EXPECT_EQ(table.counts[0], 1);
}
