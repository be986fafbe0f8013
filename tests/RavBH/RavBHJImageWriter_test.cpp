// Pixel sinks: clipping, kept rows, the 4:2:2 MCU, colour rules, the
// tiled-image sink's sequential and tile paths.
#include "RavBasicLibs/RavZ/tccb/TccbTestFixture.h"
#include "RavBH/RavBHError.h"
#include "RavBH/RavBHJDIBWriter.h"
#include "RavBH/RavBHJImageConverter.h"
#include "RavBH/RavBHJTccbWriter.h"
#include "RavBH/RavBHJYCbCr16Writer.h"
#include "RavZ/bitmap/RavZDIB.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

// A three-component frame counts as RGB here only through its component ids 'R', 'G', 'B'. With
// rgb false the ids keep their defaults, and the tests below then expect YCbCr conversion.
RavBHJFrameHeader Frame(int w, int h, int components, bool rgb = false)
{
    RavBHJFrameHeader f;
    f.width = w;
    f.height = h;
    f.components = components;
    if (rgb) {
        f.comp[0].id = 'R';
        f.comp[1].id = 'G';
        f.comp[2].id = 'B';
    }
    return f;
}

// Three planes of width x rows samples, each sample given by a function.
struct Planes {
    // Values are in quarter units centred on zero: a byte v is passed as 4 * (v - 128), so -112
    // stands for 100.
    Planes(int width, int rows, int32_t y, int32_t cb, int32_t cr)
    {
        for (auto& p : data)
            p.resize(size_t(width) * rows);
        std::fill(data[0].begin(), data[0].end(), y);
        std::fill(data[1].begin(), data[1].end(), cb);
        std::fill(data[2].begin(), data[2].end(), cr);
        for (int i = 0; i < 3; ++i)
            ptr[i] = data[i].data();
    }
    std::vector<int32_t> data[3];
    // These point into data's own buffers, so a copied Planes would still point at the samples of
    // the one it was copied from. Pass ptr on only while the object lives.
    const int32_t* ptr[3];
};

std::array<uint8_t, 3> Px(const RavBHJYCbCrTables& t, int y, int cb, int cr)
{
    std::array<uint8_t, 3> p{};
    RavBHJYCbCrPixel(t, y, cb, cr, p.data());
    return p;
}

}  // namespace

TEST(RavBHJImageConverter, YCbCrTablesAndPlaneRules)
{
    const RavBHJYCbCrTables& t = RavBHJGetYCbCrTables();
    using P = std::array<uint8_t, 3>;
    EXPECT_EQ(Px(t, 0, 0, 0), (P{128, 128, 128}));
    EXPECT_EQ(Px(t, -512, 0, 0), (P{0, 0, 0}));
    EXPECT_EQ(Px(t, 508, 0, 0), (P{255, 255, 255}));
    // Bytes come out as blue, green, red. Cb 200 is 50 in byte units, so blue gains about 1.772 *
    // 50 = 89 and green loses about 17, while red stays at 128.
    EXPECT_EQ(Px(t, 0, 200, 0), (P{217, 111, 128}));
    EXPECT_EQ(Px(t, 0, 0, 200), (P{128, 92, 198}));
    // Grey and RGB samples map back by s / 4 + 128 (toward zero), clamped.
    EXPECT_EQ(RavBHJQuarterToByte(-112), 100);
    // This case tells the rounding apart: -3 / 4 toward zero is 0, giving 128, where rounding down
    // would give 127.
    EXPECT_EQ(RavBHJQuarterToByte(-3), 128);
    EXPECT_EQ(RavBHJQuarterToByte(-600), 0);
    EXPECT_EQ(RavBHJQuarterToByte(600), 255);
}

TEST(RavBHJDIBWriter, ClipsKeepsAndPullsRows)
{
    RavBHJFrameHeader f = Frame(20, 10, 1);
    RavBHJDIBWriter sink(f);
    // Read after the sink is built, because Frame() does not set colourCode itself.
    EXPECT_EQ(f.colourCode, 2);
    EXPECT_TRUE(sink.KeepsRows());
    Planes grey(16, 8, -112, 0, 0);  // grey 100
    // 16 columns at x = 16: only 4 are inside; 8 rows at y = 8: 2 inside.
    sink.PutStrip(16, 8, 16, 8, grey.ptr);
    // Filled with 7 so that the zeros expected left of x = 16 prove GetLine wrote those pixels
    // too.
    std::vector<uint8_t> row(60, 7);
    ASSERT_TRUE(sink.GetLine(row.data()));
    for (int x = 0; x < 20; ++x)
        EXPECT_EQ(row[3 * x], x >= 16 ? 100 : 0) << x;
    EXPECT_TRUE(sink.GetLine(nullptr));  // skipped, still a row
    // The strip left two rows, 8 and 9. One was copied and one skipped, so nothing remains to
    // pull.
    EXPECT_FALSE(sink.HasLine());
    EXPECT_FALSE(sink.GetLine(row.data()));
    // A block below the image leaves the rows as they are.
    sink.PutStrip(0, 0, 16, 8, grey.ptr);
    sink.PutStrip(0, 12, 16, 8, grey.ptr);
    int rows = 0;
    while (sink.GetLine(nullptr))
        ++rows;
    // All eight rows come from the strip at y = 0; the one at y = 12 starts past the height of 10
    // and neither adds nor replaces rows.
    EXPECT_EQ(rows, 8);
    // Blocks taller than 16 rows are kept whole.
    RavBHJFrameHeader tall = Frame(8, 40, 1);
    RavBHJDIBWriter tallSink(tall);
    Planes block(8, 32, 4 * (60 - 128), 0, 0);
    tallSink.PutStrip(0, 0, 8, 32, block.ptr);
    std::vector<uint8_t> line(24);
    for (int y = 0; y < 32; ++y) {
        ASSERT_TRUE(tallSink.GetLine(line.data())) << y;
        // Byte 21 is the first byte of pixel 7, the last column of the block.
        EXPECT_EQ(line[21], 60);
    }
    EXPECT_FALSE(tallSink.Failed());
}

TEST(RavBHJDIBWriter, Mcu422AtTheRightEdge)
{
    RavBHJFrameHeader f = Frame(21, 8, 3);
    RavBHJDIBWriter sink(f);
    ASSERT_TRUE(sink.AcceptsMCU422());
    // Cb starts at index 128, after two luma blocks of 64. Luma and Cr stay zero, so only Cb can
    // move the result.
    std::vector<int32_t> mcu(256, 0);
    for (int r = 0; r < 8; ++r)
        for (int k = 0; k < 8; ++k)
            mcu[128 + 8 * r + k] = 40 * k;  // Cb varies by column
    sink.PutMCU422(16, 0, mcu.data());  // 5 columns left
    const RavBHJYCbCrTables& t = RavBHJGetYCbCrTables();
    std::vector<uint8_t> row(63, 0xEE);
    ASSERT_TRUE(sink.GetLine(row.data()));
    for (int x = 16; x < 21; ++x) {
        // One chroma sample covers two pixels, so columns 16 to 20 use Cb columns 0, 0, 1, 1, 2.
        const auto want = Px(t, 0, 40 * ((x - 16) / 2), 0);
        EXPECT_EQ(row[3 * x], want[0]) << x;
    }
    EXPECT_EQ(row[3 * 20], Px(t, 0, 80, 0)[0]);  // pixel 4 takes chroma 2
    // The row was filled with 0xEE, so a zero here means the sink supplies cleared pixels where no
    // block was put.
    EXPECT_EQ(row[3 * 15], 0);                     // left of the MCU untouched
}

TEST(RavBHJDIBWriter, IntoADibClipsToTheDib)
{
    RavBHJFrameHeader f = Frame(40, 40, 3, true);
    RavZDIB dib;
    ASSERT_TRUE(dib.Create(10, -6, 24));
    RavBHJDIBWriter sink(f, &dib);
    EXPECT_FALSE(sink.KeepsRows());
    // The frame is 40 x 40, so this block fits the frame and only the DIB's 10 x 6 size can clip
    // it.
    Planes rgb(16, 16, 4 * (200 - 128), 4 * (100 - 128), 4 * (10 - 128));
    sink.PutStrip(0, 0, 16, 16, rgb.ptr);  // larger than the DIB
    // The last pixel inside the DIB. Planes arrive in R, G, B order but are stored as blue, green,
    // red.
    const uint8_t* p = dib.GetPixelAddress(9, 5);
    EXPECT_EQ(p[0], 10);
    EXPECT_EQ(p[1], 100);
    EXPECT_EQ(p[2], 200);
}

TEST(RavBHJYCbCr16Writer, StoresShiftedLumaAndChroma)
{
    RavBHJFrameHeader f = Frame(4, 2, 3);
    RavBHJYCbCr16Writer sink(f);
    Planes s(4, 2, -300, 17, -9);
    sink.PutPixels(0, 0, 4, 2, s.ptr);
    int16_t row[12];
    ASSERT_TRUE(sink.GetLine(row));
    // Luma is moved up by 512, which is 128 in quarter units: -300 + 512 = 212. Chroma stays
    // signed around zero.
    EXPECT_EQ(row[9], 212);
    EXPECT_EQ(row[10], 17);
    EXPECT_EQ(row[11], -9);
    RavBHJFrameHeader g = Frame(4, 2, 1);
    RavBHJYCbCr16Writer grey(g);
    // A one-component frame is reported through Failed(), not by an exception from the
    // constructor.
    EXPECT_TRUE(grey.Failed());
}

class RavBHJTccbWriterTest : public TccbFixture {};

TEST_F(RavBHJTccbWriterTest, SequentialPathWithOffset)
{
    RavZTccb* t = New(4);
    RavBHJFrameHeader f = Frame(30, 20, 1);
    const RavZPoint offset(5, 7);
    {
        RavBHJTccbWriter sink(&f, t, nullptr, &offset);
        Planes grey(16, 16, -112, 0, 0);
        sink.PutPixels(16, 8, 16, 16, grey.ptr);  // clipped to 14 x 12
        const RavZRect r = sink.Finish();
        // The offset moves the start (16, 8) to (21, 15). Adding the clipped 14 x 12 gives the
        // exclusive corner (35, 27), so (34, 26) is the last pixel written.
        EXPECT_EQ(r, RavZRect(21, 15, 35, 27));
    }
    EXPECT_EQ(Pixel(t, 21, 15), (std::vector<uint8_t>{100, 100, 100, 255}));
    EXPECT_EQ(Pixel(t, 34, 26), (std::vector<uint8_t>{100, 100, 100, 255}));
    EXPECT_EQ(t->GetValidRect(), RavZRect(21, 15, 35, 27));
    EXPECT_THROW(RavBHJTccbWriter(nullptr, t), RavBHError);
    t->Free();
}

TEST_F(RavBHJTccbWriterTest, TilePathSplitsBlocksAtTileEdges)
{
    RavZTccb* t = New(4);
    const int32_t tw = t->GetTileWidth(), th = t->GetTileHeight();
    RavBHJFrameHeader f = Frame(3 * tw, 3 * th, 1);
    {
        RavBHJTccbWriter sink(&f, t);
        // 24 x 24 blocks (factor-3 MCUs) over tile corners.
        Planes grey(24, 24, -112, 0, 0);
        // Blocks may overhang the right and bottom edges when 24 does not divide the frame size;
        // the rectangle from Finish() must still be exactly the frame.
        for (int y = 0; y < 3 * th; y += 24)
            for (int x = 0; x < 3 * tw; x += 24)
                sink.PutStrip(x, y, 24, 24, grey.ptr);
        EXPECT_FALSE(sink.Failed());
        EXPECT_EQ(sink.Finish(), RavZRect(0, 0, 3 * tw, 3 * th));
    }
    // Checks both sides of the first tile edge and the outermost pixels, where a wrongly split
    // block would leave a gap.
    for (int y : {0, th - 1, th, 3 * th - 1})
        for (int x : {0, tw - 1, tw, 3 * tw - 1})
            EXPECT_EQ(Pixel(t, x, y), (std::vector<uint8_t>{100, 100, 100, 255})) << x << "," << y;
    t->Free();
}

TEST_F(RavBHJTccbWriterTest, PackedFormulaAgreesWithTheTables)
{
    const RavBHJYCbCrTables& t = RavBHJGetYCbCrTables();
    std::vector<int32_t> y, cb, cr;
    for (int v = -512; v <= 508; v += 37)
        for (int c = -500; c <= 500; c += 125) {
            y.push_back(v);
            cb.push_back(c);
            // Cr gets the opposite sign to Cb and half its size, so each row mixes both chroma
            // terms; -125 gives 62, as the division drops the fraction.
            cr.push_back(-c / 2);
        }
    // Truncated high-half products and the quarter-unit shift: within three
    // steps of the tables, and the same grey for zero samples.
    std::vector<uint8_t> packed(y.size() * 3);
    RavBHJTccbWriter::ConvertRowPacked(y.data(), cb.data(), cr.data(), static_cast<int32_t>(y.size()), packed.data(),
                                       3);
    for (size_t i = 0; i < y.size(); ++i) {
        const auto want = Px(t, y[i], cb[i], cr[i]);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(packed[3 * i + c], want[c], 3) << i << " " << c;
    }
    const int32_t zero[8] = {};
    uint8_t grey[24];
    RavBHJTccbWriter::ConvertRowPacked(zero, zero, zero, 8, grey, 3);
    for (uint8_t v : grey)
        EXPECT_EQ(v, 128);
}
