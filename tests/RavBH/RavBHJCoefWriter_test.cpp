// Coefficient writers: chroma expansion rules, the shrink store, keyed
// placement, and 12-bit frames.
#include "RavBH/RavBHJCoefWriteBuffer.h"
#include "RavBH/RavBHJCoefWriteShrinkBuffer.h"
#include "RavBH/RavBHJCoefWriter.h"
#include "RavBH/RavBHJDIBWriter.h"
#include "RavBH/RavBHJIDCT.h"
#include "RavBH/RavBHJpegReadStorage.h"
#include "RavBH/RavBHXferTable.h"
#include "support/jpeg_bit_writer.h"
#include "support/recording_coef_writer.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace {

// Sink that records every PutPixels block.
class RecordingSink : public RavBHJImageWriter {
public:
    RecordingSink(int w, int h, int code)
    {
        m_width = w;
        m_height = h;
        m_colourCode = code;
    }
    struct Call {
        int x, y, width, rows;
        std::vector<int32_t> plane0;
    };
    void PutPixels(int32_t x, int32_t y, int32_t width, int32_t rows, const int32_t* const* planes) override
    {
        // Copies the values at once, since the planes belong to the caller. Only plane 0 is kept,
        // read as packed rows of exactly width values.
        calls.push_back({x, y, width, rows, std::vector<int32_t>(planes[0], planes[0] + int64_t{width} * rows)});
    }
    RavBHJSinkTarget Target() const override { return RavBHJSinkTarget::DIB; }
    std::vector<Call> calls;
};

// Describes a baseline grey frame with a single 8 by 8 block per MCU, so MCU and block numbers
// coincide; 5 by 3 MCUs make 40 by 24 pixels.
RavBHJFrameHeader GreyFrame(int mcusPerRow, int mcuRows)
{
    RavBHJFrameHeader f;
    f.frameMarker = 0xC0;
    f.precision = 8;
    f.width = 8 * mcusPerRow;
    f.height = 8 * mcuRows;
    f.components = 1;
    f.colourCode = 2;
    f.mcusPerRow = mcusPerRow;
    f.mcuRows = mcuRows;
    f.blocksPerMcu = 1;
    return f;
}

}  // namespace

TEST(RavBHJCoefWriter, SmoothedExpansionFollowsTheEdgeRules)
{
    int32_t s[64];
    for (int i = 0; i < 64; ++i)
        s[i] = 4 * i;  // s(r, c) = 32 r + 4 c
    int32_t o[256];
    RavBHJCoefWriter::Upsample(s, o, 2, 2, 16, true);
    auto at = [&](int r, int c) { return o[16 * r + c]; };
    // The corners have no neighbour further out and keep their sample: 4 x 7 = 28, 32 x 7 = 224,
    // and 224 + 28 = 252.
    EXPECT_EQ(at(0, 0), 0);
    EXPECT_EQ(at(0, 15), 28);
    EXPECT_EQ(at(15, 0), 224);
    EXPECT_EQ(at(15, 15), 252);
    // With s00 = 0 and s01 = 4 this is 6 >> 2 = 1, and the next is 13 >> 2 = 3; the rounding term
    // changes between the two.
    EXPECT_EQ(at(0, 1), 1);    // (3 s00 + s01 + 2) >> 2
    EXPECT_EQ(at(0, 2), 3);    // (3 s01 + s00 + 1) >> 2
    EXPECT_EQ(at(1, 0), 8);    // (3 a + b + 2) >> 2 down column 0
    // Here a = 28 and b = 60, so (84 + 60) >> 2 = 36; the row below swaps their roles, (180 + 28)
    // >> 2 = 52.
    EXPECT_EQ(at(1, 15), 36);  // (3 a + b) >> 2 down column 7
    EXPECT_EQ(at(2, 15), 52);
    // The nearest sample weighs 9, its two neighbours 3 each and the diagonal one 1: 0 + 12 + 96 +
    // 36 + 7 = 151, and 151 >> 4 = 9. At (2, 2) the nearest is 36, giving 440 >> 4 = 27.
    EXPECT_EQ(at(1, 1), 9);    // (9 a + 3 b + 3 c + d + 7) >> 4
    EXPECT_EQ(at(2, 2), 27);   // ... + 8 for even columns

    RavBHJCoefWriter::Upsample(s, o, 2, 1, 16, true);
    EXPECT_EQ(o[1], 1);
    EXPECT_EQ(o[2], 3);
    EXPECT_EQ(o[15], 28);
    RavBHJCoefWriter::Upsample(s, o, 1, 2, 8, true);
    EXPECT_EQ(o[8 * 1], 8);
    EXPECT_EQ(o[8 * 2], 24);
    // Row 14 leans from the last sample towards the one before, (3 x 224 + 192) / 4 = 216; row 15
    // has nothing beyond it and repeats 224.
    EXPECT_EQ(o[8 * 14], 216);
    EXPECT_EQ(o[8 * 15], 224);
    // Without smoothing, and for other ratios, samples are replicated.
    RavBHJCoefWriter::Upsample(s, o, 3, 1, 24, true);
    // Output column 5 at a ratio of 3 comes from sample 5 / 3 = 1, although smoothing was asked
    // for.
    EXPECT_EQ(o[24 * 2 + 5], s[8 * 2 + 1]);
}

TEST(RavBHJCoefWriteShrinkBuffer, OnePixelPerBlockFromTheDcStep)
{
    RavBHJFrameHeader f;
    f.frameMarker = 0xC0;
    f.precision = 8;
    f.width = 100;
    f.height = 75;
    f.components = 3;
    f.colourCode = 1;
    f.maxH = f.maxV = 2;
    // MCUs of 16 by 16 pixels cover 100 by 75 in 7 by 5; with one pixel per luma block the
    // shrunken output is 14 by 10.
    f.mcusPerRow = 7;
    f.mcuRows = 5;
    f.comp[0].h = f.comp[0].v = 2;
    f.comp[0].blocksPerMcu = 4;
    for (int c = 1; c < 3; ++c)
        f.comp[c].expandH = f.comp[c].expandV = 2;
    f.blocksPerMcu = 6;
    RecordingSink sink(14, 10, 1);
    RavBHJCoefWriteShrinkBuffer w(f, &sink);
    ASSERT_TRUE(w.IsValid());
    uint16_t q[64] = {5};
    w.SetQuantTable(0, q);
    int16_t* a[10] = {};
    // With 7 MCUs in a row, index 8 is the second MCU of the second row.
    w.GetBlockPointers(f, 8, a);  // MCU (1, 1)
    a[3][0] = -3;                 // its lower right luma block
    w.FlushAll();
    ASSERT_EQ(sink.calls.size(), 1u);
    const auto& call = sink.calls[0];
    EXPECT_EQ(call.width, 14);
    EXPECT_EQ(call.rows, 10);
    // The block sits at 2 x 1 + 1 = 3 both across and down. Its DC gives -3 x 5 = -15, and halving
    // by a shift would yield -8 instead of -7.
    EXPECT_EQ(call.plane0[3 * 14 + 3], -7);  // -15 / 2 toward zero
    EXPECT_EQ(call.plane0[3 * 14 + 2], 0);
}

TEST(RavBHJCoefWriteBuffer, KeyedFlushWritesEachMcuOnceAtItsPlace)
{
    const RavBHJFrameHeader f = GreyFrame(5, 3);
    RecordingSink sink(40, 24, 2);
    RavBHJCoefWriteBuffer w(f, &sink);
    uint16_t q[64];
    std::fill(q, q + 64, 1);
    w.SetQuantTable(0, q);
    int16_t* a[10] = {};
    for (int n = 0; n < 15; ++n) {
        w.GetBlockPointers(f, n, a);
        a[0][0] = static_cast<int16_t>(8 * (n + 1));  // DC identifies the MCU
        a[0][1] = static_cast<int16_t>(n % 3);        // AC turned by the rotation
    }
    // An end of -1 takes in everything up to the last MCU, as the 15 recorded blocks confirm.
    EXPECT_TRUE(w.FlushRange("secret", 0, -1));
    RavBHXferTable table;
    // Built from the same key and count as the flush, the table gives the place where each MCU
    // must have gone.
    ASSERT_TRUE(table.Build("secret", 15));
    ASSERT_EQ(sink.calls.size(), 15u);
    std::map<int, int> seen;  // position -> MCU
    for (const auto& c : sink.calls) {
        // Turns pixel coordinates back into a block index: a block at x = 16, y = 8 is 1 x 5 + 2 =
        // 7.
        const int pos = (c.y / 8) * 5 + c.x / 8;
        // AC terms cancel out over a whole block however it is turned, so the sum depends on the
        // DC alone and identifies the MCU.
        int64_t sum = 0;
        for (int32_t v : c.plane0)
            sum += v;
        // MCU n has a mean of 4(n + 1); adding 2 rounds to the nearest. For n = 4 this is (20 + 2)
        // / 4 - 1 = 4.
        seen[pos] = static_cast<int>((sum / 64 + 2) / 4 - 1);  // mean = DC / 2 quarter units
    }
    // Fifteen calls at fifteen different positions mean that no place was written twice or left
    // out.
    ASSERT_EQ(seen.size(), 15u);
    for (int n = 0; n < 15; ++n)
        EXPECT_EQ(seen[table[n]], n);
}

TEST(RavBHXferTable, OneTurnRotatesTheSamplesAQuarterClockwise)
{
    uint16_t q[64];
    std::fill(q, q + 64, 4);
    int32_t table[64];
    RavBHJBuildScaledQuantTable(q, table);
    // The fixed seed gives the same 50 blocks on each run, so a failure can be repeated.
    std::mt19937 rng(5);
    for (int t = 0; t < 50; ++t) {
        int16_t b[64] = {};
        for (int k = 0; k < 64; ++k)
            b[k] = static_cast<int16_t>(int(rng() % 41) - 20);
        int32_t before[64], after[64];
        RavBHJIdctAAN(table, b, before, 8);
        RavBHXferTable::RotateBlock(b, 1);
        RavBHJIdctAAN(table, b, after, 8);
        // After a clockwise quarter turn, the pixel at (r, c) comes from row 7 - c, column r: the
        // top right corner takes the old top left. The tolerance of 2 allows for rounding in the
        // two inverse transforms.
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                EXPECT_NEAR(after[8 * r + c], before[8 * (7 - c) + r], 2);
    }
    // Rotations come from the entries in order and wrap.
    RavBHXferTable x;
    ASSERT_TRUE(x.Build("k", 3));
    std::vector<int> got;
    for (int i = 0; i < 4; ++i)
        got.push_back(x.NextRotation());
    EXPECT_EQ(got[3], got[0]);
    // The outer remainder keeps the result between 0 and 3: an entry of 1 gives 3 turns, an entry
    // of 4 gives none.
    EXPECT_EQ(got[0], (4 - x[0] % 4) % 4);
    EXPECT_FALSE(x.Build("k", 0));
    EXPECT_EQ(RavBHJMakePlacementTable("k", 0, 5), nullptr);
}

namespace {

// A 12-bit sequential grey JPEG (SOF1) of DC and first AC coefficients per
// block, every step 1, with flat Huffman tables of 5-bit codes.
std::vector<uint8_t> TwelveBitJpeg(int blocksAcross, int blocksDown, const std::vector<std::pair<int, int>>& blocks)
{
    std::vector<uint8_t> out = {0xFF, 0xD8};
    auto seg = [&](uint8_t m, const std::vector<uint8_t>& p) {
        // The length field counts its own two bytes, hence the size plus 2.
        out.insert(out.end(), {0xFF, m, uint8_t((p.size() + 2) >> 8), uint8_t(p.size() + 2)});
        out.insert(out.end(), p.begin(), p.end());
    };
    // The high half of this byte selects 16-bit steps, so each of the 64 entries below takes two
    // bytes.
    std::vector<uint8_t> dqt = {0x10};
    for (int k = 0; k < 64; ++k)
        dqt.insert(dqt.end(), {0, 1});
    seg(0xDB, dqt);
    const int w = 8 * blocksAcross, h = 8 * blocksDown;
    seg(0xC1, {12, uint8_t(h >> 8), uint8_t(h), uint8_t(w >> 8), uint8_t(w), 1, 1, 0x11, 0});
    for (int tc = 0; tc < 2; ++tc) {
        std::vector<uint8_t> dht = {uint8_t(tc << 4)};
        // With all 16 codes 5 bits long, canonical numbering gives each symbol its own index as
        // code, which is why the category can be written below without a lookup.
        for (int l = 1; l <= 16; ++l)
            dht.push_back(l == 5 ? 16 : 0);
        for (int s = 0; s < 16; ++s)
            dht.push_back(uint8_t(s));  // DC categories; AC symbols (run 0, size s), 0 = EOB
        seg(0xC4, dht);
    }
    seg(0xDA, {1, 1, 0x00, 0, 63, 0});
    rav_test::JpegBitWriter bw(out, true);
    auto put = [&](int v) {
        const int s = rav_test::MagnitudeCategory(v);
        bw.Put(uint32_t(s), 5);
        // Negative values are sent as v - 1 in their low s bits: -40 has s = 6 and goes out as 23,
        // binary 010111.
        if (s)
            bw.Put(uint32_t(v >= 0 ? v : v - 1) & ((1u << s) - 1), s);
    };
    int pred = 0;
    for (const auto& [dc, ac] : blocks) {
        // DC is coded as the difference from the previous block. The largest step here, from 8000
        // to -16000, is -24000 in category 15, the last one the table holds.
        put(dc - pred);
        pred = dc;
        // A zero must be left out: its code would be that of the end of block, and the one written
        // next would then be read as part of the following block.
        if (ac)
            put(ac);
        bw.Put(0, 5);  // EOB
    }
    bw.Flush();
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

}  // namespace

TEST(RavBHJCoefWriter, TwelveBitFramesGetAWriterAndEightBitPixels)
{
    // DC of a flat block: 8 x (sample - 2048).
    const std::vector<std::pair<int, int>> blocks = {{8 * 1000, 0}, {-8 * 2000, 3}, {0, -40}, {8 * 2047, 0}};
    const auto file = TwelveBitJpeg(2, 2, blocks);
    RavBHJMemorySource src(file.data(), file.size());
    rav_test::RecordingJpegDecoder rec;
    ASSERT_TRUE(rec.Open(&src));
    EXPECT_EQ(rec.WriterKind(), RavBHJCoefWriterKind::LineStore);
    ASSERT_TRUE(rec.DecodeAllScans());
    for (int b = 0; b < 4; ++b) {
        // Blocks were written row by row, so block b is at column b % 2 of row b / 2.
        const int16_t* blk = rec.Recorder()->Block(0, b % 2, b / 2);
        EXPECT_EQ(blk[0], blocks[b].first) << b;
        EXPECT_EQ(blk[1], blocks[b].second) << b;
    }
    // The recording decoder has used up the source, so the second one needs it back at the start.
    src.SetPosition(0);
    RavBHJpegReadStorage dec;
    ASSERT_TRUE(dec.Open(&src, 1));
    RavBHJFrameHeader header;
    ASSERT_TRUE(dec.ReadHeader(header));
    RavBHJDIBWriter sink(header);
    ASSERT_TRUE(dec.AttachSink(&sink));
    // The row has 16 pixels of three bytes each, so pixel 8, where the second block begins, starts
    // at byte 24.
    std::vector<uint8_t> row(48);
    ASSERT_TRUE(dec.ReadNextRow(row.data()));
    // Dividing by 16 brings 12-bit samples down to 8 bits: 1000 + 2048 = 3048 gives 190, and the
    // second block, -2000 + 2048 = 48, gives 3. The margin of 1 covers rounding and that block's
    // small AC term.
    EXPECT_NEAR(row[0], (1000 + 2048) / 16, 1);
    EXPECT_NEAR(row[3 * 8], 48 / 16, 1);
}
