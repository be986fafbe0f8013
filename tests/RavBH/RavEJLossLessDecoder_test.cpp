#include "RavBH/RavEJLossLessDecoder.h"

#include "RavZ/foundation/RavZStorage.h"
#include "support/lossless_jpeg_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using rav_test::EncodeLosslessJpeg;
using rav_test::LosslessJpegOptions;
using rav_test::MakeTestSamples;

namespace {

class CountingProbe : public RavEJLossLessProbe {
public:
    explicit CountingProbe(int cancelAt) : m_cancelAt(cancelAt) {}
    bool IsCancelled() override { return ++polls >= m_cancelAt; }
    int polls = 0;

private:
    int m_cancelAt;
};

}  // namespace

TEST(RavEJLossLessDecoder, DecodesRgbTilesAndCopiesThreeSamplesPerPixel)
{
    const int w = 7, h = 5;
    const auto samples = MakeTestSamples(w, h, 3, 16, 4);
    LosslessJpegOptions o;
    o.components = 3;
    auto data = EncodeLosslessJpeg(samples.data(), w, h, o);
    // Through a storage that is not read in place (windowed reads).
    RavZStorageMemoryWrite storage;
    ASSERT_EQ(RavZStorage::WriteData(&storage, data.data(), static_cast<LONG>(data.size())), 0);
    storage.Seek(0, RAVZ_SEEK_SET);
    RavEJLossLessDecoder dec;
    ASSERT_EQ(dec.Decode(&storage, 3, 48, w, h - 1), 0);  // fewer rows than the frame is fine
    std::vector<uint16_t> row(3 * 3);
    ASSERT_EQ(dec.CopyRow(row.data(), 2, 4, 3), 0);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(row[i], samples[(2 * w + 4) * 3 + i]) << i;
    EXPECT_EQ(dec.CopyRow(row.data(), h - 1, 0, 1), -1);  // beyond the decoded rows
    EXPECT_EQ(dec.CopyRow(row.data(), 0, 5, 3), -1);
    EXPECT_EQ(dec.CopyRow(row.data(), -1, 0, 1), -1);
    // Mismatched pixel types and components are refused.
    storage.Seek(0, RAVZ_SEEK_SET);
    EXPECT_EQ(dec.Decode(&storage, 1, 48, w, h), -1);
    EXPECT_TRUE(dec.IsEmpty());
}

TEST(RavEJLossLessDecoder, HalfWidthCfaTileAndProbe)
{
    const int w = 1024, h = 8;
    const auto samples = MakeTestSamples(w / 2, h, 2, 14, 5);
    LosslessJpegOptions o;
    o.components = 2;
    o.precision = 14;
    const auto data = EncodeLosslessJpeg(samples.data(), w / 2, h, o);
    RavBHJMemorySource src(data.data(), data.size());
    RavEJLossLessDecoder dec;
    CountingProbe never(1000);
    ASSERT_EQ(dec.Decode(&src, 1, -2, w, h, &never), 0);
    EXPECT_EQ(never.polls, 2);  // every 3072 pixels: after rows 3 and 6
    std::vector<uint16_t> row(w);
    ASSERT_EQ(dec.CopyRow(row.data(), 7, 0, w), 0);
    EXPECT_TRUE(std::equal(row.begin(), row.end(), samples.begin() + 7 * w));

    src.SetPosition(0);
    CountingProbe cancel(1);
    EXPECT_EQ(dec.Decode(&src, 1, 17, w, h, &cancel), 1);
    EXPECT_TRUE(dec.IsEmpty());
    // The frame must hold the row's samples exactly.
    src.SetPosition(0);
    EXPECT_EQ(dec.Decode(&src, 1, 17, w - 2, h), -1);
}

TEST(RavEJLossLessDecoder, CorruptAndOversizedStreamsFail)
{
    const int w = 64, h = 16;
    const auto samples = MakeTestSamples(w, h, 1, 16, 6);
    const auto good = EncodeLosslessJpeg(samples.data(), w, h, LosslessJpegOptions());
    auto bad = good;
    const size_t scan = rav_test::ScanDataOffset(good);
    for (size_t i = scan + 20; i < scan + 60; ++i)
        bad[i] = 0xFF;  // garbage markers inside the data
    RavBHJMemorySource src(bad.data(), bad.size());
    RavEJLossLessDecoder dec;
    EXPECT_EQ(dec.Decode(&src, 1, 17, w, h), -1);
    EXPECT_TRUE(dec.IsEmpty());
    // A 65535 x 65535 frame in 1 KB: refused before any allocation.
    std::vector<uint8_t> huge(good.begin(), good.begin() + 1024);
    huge[7] = huge[8] = huge[9] = huge[10] = 0xFF;
    RavBHJMemorySource hs(huge.data(), huge.size());
    EXPECT_EQ(dec.Decode(&hs, 1, 17, 65535, 65535), -1);
    hs.SetPosition(0);
    EXPECT_EQ(dec.Decode(&hs, 1, 17, 65535, 1), -1);
}

// A block is damaged where its samples tell it, and only there: a sample
// outside the frame's precision (below 16 bits), data that run on past the
// last row beyond a few padding bytes (also past rows the caller did not
// ask for), data that end before it.  Each case is the good block changed
// in one way.
TEST(RavEJLossLessDecoder, DamageTheBlockShowsFailsIt)
{
    const int w = 32, h = 8;
    struct Case {
        const char* name;
        int precision;
        int rows;                 // rows asked for
        int sampleAbove;          // > 0: one sample that far above the precision's top
        size_t extraBeforeEnd;    // zero bytes put before the end marker
        size_t cut;               // data bytes cut before the end marker
        int32_t status;
    };
    const Case cases[] = {
        {"whole 12-bit", 12, h, 0, 0, 0, 0},
        {"whole 16-bit", 16, h, 0, 0, 0, 0},
        {"a sample above 12 bits", 12, h, 1, 0, 0, -1},
        {"the same in a row not asked for", 12, h - 1, 1, 0, 0, -1},
        {"a sample above 14 bits", 14, h, 900, 0, 0, -1},
        {"padding of 8 bytes", 12, h, 0, 8, 0, 0},
        {"data running on", 12, h, 0, 9, 0, -1},
        {"data running on past rows not asked for", 16, h - 2, 0, 40, 0, -1},
        {"data cut short", 16, h, 0, 0, 12, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto samples = MakeTestSamples(w, h, 1, c.precision, 9);
        if (c.sampleAbove > 0)
            samples[(h - 1) * w + 5] = static_cast<uint16_t>((1 << c.precision) - 1 + c.sampleAbove);
        LosslessJpegOptions o;
        o.precision = c.precision;
        auto data = EncodeLosslessJpeg(samples.data(), w, h, o);
        ASSERT_GE(data.size(), c.cut + 2);
        const size_t endMarker = data.size() - 2;
        ASSERT_EQ(data[endMarker], 0xFF);
        ASSERT_EQ(data[endMarker + 1], 0xD9);
        data.erase(data.begin() + static_cast<std::ptrdiff_t>(endMarker - c.cut),
                   data.begin() + static_cast<std::ptrdiff_t>(endMarker));
        data.insert(data.end() - 2, c.extraBeforeEnd, 0);
        RavBHJMemorySource src(data.data(), data.size());
        RavEJLossLessDecoder dec;
        EXPECT_EQ(dec.Decode(&src, 1, 17, w, c.rows), c.status);
        EXPECT_EQ(dec.IsEmpty(), c.status != 0);
        if (c.status == 0) {
            std::vector<uint16_t> row(w);
            ASSERT_EQ(dec.CopyRow(row.data(), c.rows - 1, 0, w), 0);
            EXPECT_TRUE(std::equal(row.begin(), row.end(), samples.begin() + (c.rows - 1) * w));
        }
    }
}
