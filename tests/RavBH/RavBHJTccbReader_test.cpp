/*
 * Checks the reader that hands pixels of a tccb to the JPEG encoder, either as blocks of one
 * colour component or as whole rows. The third constructor argument picks the mode: false for
 * blocks, true for rows. The tests fill a tccb from a pattern function, read it back and compute
 * the expected values from the same function. The fixture supplies the tccbs, and each test gives
 * its own back through the section.
 */
#include "RavBasicLibs/RavZ/tccb/TccbTestFixture.h"
#include "RavBH/jpeg_encode_helpers.h"

#include "RavBH/RavBHError.h"
#include "RavBH/RavBHJImageConverter.h"
#include "RavBH/RavBHJImageReader.h"

#include <gtest/gtest.h>

using namespace rav_test;

class TccbReaderTest : public TccbFixture {};

TEST_F(TccbReaderTest, EdgeBlocksRepeatTheLastColumnAndRow)
{
    RavZTccb* t = New(4);
    ASSERT_TRUE(FillTccb(t, 0, 0, 20, 20, GradientNoise));
    RavBHJTccbReader reader(t, nullptr, false);
    EXPECT_TRUE(reader.IsAligned());
    EXPECT_EQ(reader.CacheSize(), 4);
    int32_t block[256];
    // Only columns and rows 16 to 19 exist in the 20 x 20 image, so offsets above 3 must repeat
    // pixel 19; hence the min(x, 3) and min(y, 3) below.
    reader.ReadBlock(16, 16, 16, 16, 0, block);
    const RavBHJInputWeights w = RavBHJImageConverter::InputWeights(0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            uint8_t p[4];
            GradientNoise(16 + std::min(x, 3), 16 + std::min(y, 3), p);
            // Pixels are stored blue first, so p[2] goes with the red weight and p[0] with the
            // blue one.
            ASSERT_EQ(block[y * 16 + x], w.r[p[2]] + w.g[p[1]] + w.b[p[0]] + w.bias) << x << "," << y;
        }
    // A block outside the rectangle is all zeros.
    std::fill_n(block, 256, 7);
    // The block starts at column 24, beyond the width of 20. The buffer is filled with 7 first, so
    // the zeros must have been written by the call; an 8 x 8 block takes up the first 64 entries.
    reader.ReadBlock(24, 0, 8, 8, 1, block);
    EXPECT_TRUE(std::all_of(block, block + 64, [](int32_t v) { return v == 0; }));
    EXPECT_FALSE(reader.Failed());
    section->ReleaseTccb(t);
}

TEST_F(TccbReaderTest, UnalignedRectangleGivesTheBlocksOfAnAlignedCopy)
{
    // The same 150 x 140 pixels once at (0, 0) and once at (70, 90): the
    // second reader crosses tile borders inside blocks.
    const int left = 70, top = 90, w = 150, h = 140;
    RavZTccb* aligned = New(4);
    RavZTccb* shifted = New(4);
    ASSERT_TRUE(FillTccb(aligned, 0, 0, w, h, Noise));
    ASSERT_TRUE(FillTccb(shifted, left, top, w, h, Noise));
    RavBHJTccbReader a(aligned, nullptr, false);
    RavBHJTccbReader b(shifted, nullptr, false);
    EXPECT_FALSE(b.IsAligned());
    // The cache is twice the size of the aligned case, which gives 4.
    EXPECT_EQ(b.CacheSize(), 8);
    int32_t x1[256], x2[256];
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < h; y += 16)
            for (int x = 0; x < w; x += 16) {
                // The size is no multiple of 16, so the last blocks, at x = 144 and y = 128, hold
                // 6 real columns and 12 real rows and compare the edge filling too.
                a.ReadBlock(x, y, 16, 16, c, x1);
                b.ReadBlock(x, y, 16, 16, c, x2);
                ASSERT_TRUE(std::equal(x1, x1 + 256, x2)) << c << " " << x << "," << y;
            }
    section->ReleaseTccb(aligned);
    section->ReleaseTccb(shifted);
}

TEST_F(TccbReaderTest, FrameHeaderByPixelSizeAndDensities)
{
    RavZTccb* t4 = New(4);
    t4->ExpandValidRect(0, 0, 30, 10);
    RavBHJTccbReader r4(t4, nullptr, false);
    r4.SetDensity(300, 150);
    RavBHJFrameHeader f;
    ASSERT_TRUE(r4.GetFrameHeader(&f));
    EXPECT_EQ(f.precision, 8);
    EXPECT_EQ(f.components, 3);
    EXPECT_EQ(f.colourCode, 1);
    EXPECT_EQ(f.comp[1].expandH, 2);
    EXPECT_EQ(f.comp[2].quantTable, 1);
    // SetDensity takes the vertical value first: 300, 150 comes out as X 150 and Y 300.
    EXPECT_EQ(f.densityX, 150);
    EXPECT_EQ(f.densityY, 300);
    EXPECT_EQ(f.baseQuant[0][0], 16);
    EXPECT_EQ(f.baseQuant[1][0], 17);
    EXPECT_FALSE(r4.GetFrameHeader(nullptr));

    RavZTccb* t2 = New(2);
    t2->ExpandValidRect(0, 0, 31, 4);
    RavBHJTccbReader r2(t2, nullptr, false);
    RavBHJFrameHeader f2;
    ASSERT_TRUE(r2.GetFrameHeader(&f2));
    EXPECT_EQ(f2.precision, 16);
    EXPECT_EQ(f2.components, 2);
    // With 2-byte pixels, two neighbouring columns become the two components of one output pixel.
    // The odd column is dropped: 31 / 2 = 15.
    EXPECT_EQ(f2.width, 15);

    EXPECT_THROW(RavBHJTccbReader(nullptr, nullptr, false), RavBHError);
    RavBHJImageReaderDummy dummy;
    EXPECT_FALSE(dummy.GetFrameHeader(&f));
    EXPECT_EQ(dummy.Clone(), nullptr);
    EXPECT_EQ(dummy.ReadLine(0, &f), -1);
    section->ReleaseTccb(t4);
    section->ReleaseTccb(t2);
}

TEST_F(TccbReaderTest, LineModeCopiesRowsOfTheRectangle)
{
    RavZTccb* t = New(4);
    ASSERT_TRUE(FillTccb(t, 0, 0, 300, 20, Noise));
    // Right and bottom are exclusive, so this is 200 x 10 pixels and the valid rows are 0 to 9.
    // Row r of the reader is row 3 + r of the tccb.
    const RavZRect rect(5, 3, 205, 13);
    RavBHJTccbReader reader(t, &rect, true);
    std::vector<uint8_t> row(200 * 4);
    for (int r : {0, 1, 2, 7, 3, 9}) {  // in order, then jumps back and forth
        ASSERT_EQ(reader.ReadLine(r, row.data()), 0);
        for (int x = 0; x < 200; ++x) {
            uint8_t p[4];
            Noise(5 + x, 3 + r, p);
            // Only the three colour bytes are compared; the fourth byte of a pixel is left open.
            ASSERT_TRUE(std::equal(p, p + 3, &row[size_t(x) * 4])) << r << " " << x;
        }
    }
    EXPECT_EQ(reader.ReadLine(10, row.data()), -1);
    EXPECT_EQ(reader.ReadLine(-1, row.data()), -1);
    EXPECT_EQ(reader.ReadLine(0, nullptr), -1);
    RavBHJTccbReader blocks(t, &rect, false);
    EXPECT_EQ(blocks.ReadLine(0, row.data()), -1);
    // The reader works on its own copy: later changes do not reach it.
    ASSERT_TRUE(FillTccb(t, 0, 0, 300, 20, GradientNoise));
    ASSERT_EQ(reader.ReadLine(0, row.data()), 0);
    uint8_t p[4];
    Noise(5, 3, p);
    EXPECT_TRUE(std::equal(p, p + 3, row.data()));
    section->ReleaseTccb(t);
}
