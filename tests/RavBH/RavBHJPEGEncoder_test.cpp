#include "RavBasicLibs/RavZ/tccb/TccbTestFixture.h"
#include "RavBH/jpeg_encode_helpers.h"

#include "RavBH/RavBHJEncodeTables.h"
#include "RavBH/RavBHJPEGEncoder.h"
#include "RavBH/RavBHJpegTools.h"
#include "RavY/RavYThread.h"
#include "RavZ/foundation/RavZStorage.h"
#include "support/RavTestThreadService.h"
#include "support/libjpeg_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace rav_test;

namespace {

struct EncodeCase {
    int width, height, quality, sampling, script;
    bool standard;
    int restartRows;
    int left = 0, top = 0;  // source rectangle's corner in the Tccb
    bool averaging = true;
};

std::ostream& operator<<(std::ostream& os, const EncodeCase& c)
{
    return os << c.width << "x" << c.height << " q" << c.quality << " code " << c.sampling << " script " << c.script
              << (c.standard ? " std" : " opt") << " rst " << c.restartRows << " at " << c.left << "," << c.top;
}

class EncoderTest : public TccbFixture {
protected:
    RavZTccb* Image(int width, int height, const PixelFunction& pixel = GradientNoise, int left = 0, int top = 0)
    {
        RavZTccb* t = New(4);
        EXPECT_TRUE(FillTccb(t, left, top, width, height, pixel));
        return t;
    }

    // Encodes with the given case; the encoder keeps its store for checks.
    std::unique_ptr<MemoryEncoder> Encode(RavZTccb* t, const EncodeCase& c, bool* ok,
                                          RavBHJImageReader** readerOut = nullptr)
    {
        const RavZRect rect(c.left, c.top, c.left + c.width, c.top + c.height);
        m_reader = std::make_unique<RavBHJTccbReader>(t, &rect, false);
        auto enc = std::make_unique<MemoryEncoder>(m_reader.get());
        RavBHJQualityRecord q;
        q.quality = c.quality;
        *ok = enc->Encode(q, c.script, true, c.restartRows, c.sampling, nullptr, nullptr, c.averaging, c.standard);
        if (readerOut)
            *readerOut = m_reader.get();
        return enc;
    }

    std::unique_ptr<RavBHJTccbReader> m_reader;
};

// Every block libjpeg reads equals the store's block.
void ExpectStoreBlocks(MemoryEncoder& enc, const std::vector<uint8_t>& file)
{
    LibjpegCoefficients coef;
    ASSERT_TRUE(ReadLibjpegCoefficients(file, coef));
    ASSERT_EQ(coef.components, 3);
    RavBHJCoefReadBuffer* store = enc.Store();
    ASSERT_NE(store, nullptr);
    for (int c = 0; c < 3; ++c)
        for (int by = 0; by < coef.blocksDown[c]; ++by)
            for (int bx = 0; bx < coef.blocksAcross[c]; ++bx) {
                const int16_t* ours = store->GetBlock(bx, by, c);
                ASSERT_NE(ours, nullptr);
                const int16_t* theirs = coef.blocks[c].data() + (size_t(by) * coef.blocksAcross[c] + bx) * 64;
                ASSERT_TRUE(std::equal(ours, ours + 64, theirs)) << "component " << c << " block " << bx << "," << by;
            }
}

}  // namespace

TEST_F(EncoderTest, LibjpegReadsWhatWeWrite)
{
    // One table covering each value, not their product.
    const EncodeCase cases[] = {
        {17, 9, 0, 0, 1, false, 0},      {17, 9, 13, 1, 2, true, 1},     {17, 9, 50, 2, 4, false, 3},
        {1, 1, 75, -1, 1, true, 0},      {1, 1, 90, 8, 2, false, 0},     {4097, 3, 100, 0, 4, true, 0},
        {4097, 3, 90, 2, 1, false, 1},   {33, 47, 75, 8, 4, false, 3},   {33, 47, 90, 1, 4, true, 3},
        {40, 24, 90, 0, 2, true, 3},     {40, 24, 100, -1, 2, false, 1}, {23, 31, 75, 0, 1, false, 0, 131, 67},
        {45, 20, 90, 2, 4, false, 1, 7, 250},                            {300, 200, 90, 0, 1, true, 0, 0, 0, false},
        {1616, 1080, 90, 0, 1, false, 0},                                {1616, 1080, 75, 2, 4, false, 0},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c);
        RavZTccb* t = Image(c.width + c.left, c.height + c.top);
        bool ok = false;
        auto enc = Encode(t, c, &ok);
        ASSERT_TRUE(ok) << enc->Status();
        std::vector<uint8_t> rgb;
        int w = 0, h = 0;
        long warnings = -1;
        ASSERT_TRUE(LibjpegDecodeStrict(enc->bytes, rgb, w, h, warnings));
        EXPECT_EQ(warnings, 0);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        std::string message;
        EXPECT_TRUE(DjpegClean(enc->bytes, &message)) << message;
        ExpectStoreBlocks(*enc, enc->bytes);
        if (c.quality >= 14 && c.averaging) {
            // Against libjpeg's encoder on the same pixels and settings.
            std::vector<uint8_t> bgrx(size_t(w) * h * 4), bgr(size_t(w) * h * 3);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    GradientNoise(x + c.left, y + c.top, &bgrx[(size_t(y) * w + x) * 4]);
                    std::copy_n(&bgrx[(size_t(y) * w + x) * 4], 3, &bgr[(size_t(y) * w + x) * 3]);
                }
            LibjpegEncodeOptions o;
            o.quality = c.quality;
            o.lumaH = c.sampling == 2 ? 1 : 2;
            o.lumaV = c.sampling == 2 || c.sampling == 1 || c.sampling == 8 ? 1 : 2;
            const std::vector<uint8_t> reference = LibjpegEncodeBgrx(bgrx.data(), w, h, o);
            std::vector<uint8_t> refRgb;
            int rw = 0, rh = 0;
            long refWarnings = 0;
            ASSERT_TRUE(LibjpegDecodeStrict(reference, refRgb, rw, rh, refWarnings));
            EXPECT_GE(PsnrRgbBgr(rgb, bgr, size_t(w) * h), PsnrRgbBgr(refRgb, bgr, size_t(w) * h) - 0.5);
        }
        section->ReleaseTccb(t);
    }
}
