// Decoded pixels against libjpeg (islow, no fancy upsampling) on every path:
// rows pulled, DIB and tiled image, at 1, 2, 4 and 8, over generated files.
#include "RavBasicLibs/RavZ/tccb/TccbTestFixture.h"
#include "RavBH/jpeg_pixel_helpers.h"
#include "support/libjpeg_fixtures.h"

#include <gtest/gtest.h>

#include <string>

using rav_test::Decoded;
using rav_test::JpegSpace;
using rav_test::LibjpegOptions;

namespace {

struct PixelCase {
    std::string name;
    int width, height;
    LibjpegOptions o;
};

LibjpegOptions Smooth(JpegSpace space, int h0, int v0)
{
    LibjpegOptions o;
    o.space = space;
    o.h0 = h0;
    o.v0 = v0;
    o.smooth = true;
    return o;
}

std::vector<PixelCase> Cases()
{
    std::vector<PixelCase> c;
    c.push_back({"420", 61, 45, Smooth(JpegSpace::YCbCr, 2, 2)});
    c.push_back({"422", 61, 45, Smooth(JpegSpace::YCbCr, 2, 1)});
    c.push_back({"440", 61, 45, Smooth(JpegSpace::YCbCr, 1, 2)});
    c.push_back({"444", 61, 45, Smooth(JpegSpace::YCbCr, 1, 1)});
    c.push_back({"grey", 61, 45, Smooth(JpegSpace::Grey, 1, 1)});
    c.push_back({"rgb", 61, 45, Smooth(JpegSpace::RGB, 1, 1)});
    auto prog = Smooth(JpegSpace::YCbCr, 2, 2);
    prog.progressive = true;
    c.push_back({"progressive", 61, 45, prog});
    auto multi = Smooth(JpegSpace::YCbCr, 2, 1);
    multi.multiScan = true;
    c.push_back({"422 one scan per component", 40, 30, multi});
    auto r1 = Smooth(JpegSpace::YCbCr, 2, 2);
    r1.restartInterval = 1;
    c.push_back({"restart 1", 61, 45, r1});
    auto r7 = Smooth(JpegSpace::YCbCr, 2, 1);
    r7.restartInterval = 7;
    c.push_back({"restart 7", 100, 50, r7});
    for (int q : {5, 50, 100}) {
        auto o = Smooth(JpegSpace::YCbCr, 2, 2);
        o.quality = q;
        c.push_back({"quality " + std::to_string(q), 64, 48, o});
    }
    c.push_back({"1x1", 1, 1, Smooth(JpegSpace::YCbCr, 2, 2)});
    c.push_back({"17x9", 17, 9, Smooth(JpegSpace::YCbCr, 2, 1)});
    c.push_back({"4097x3", 4097, 3, Smooth(JpegSpace::YCbCr, 2, 2)});
    c.push_back({"1616x1080 422", 1616, 1080, Smooth(JpegSpace::YCbCr, 2, 1)});
    return c;
}

class JpegPixels : public TccbFixture {};

}  // namespace

TEST_F(JpegPixels, EveryPathMatchesLibjpeg)
{
    for (const PixelCase& c : Cases()) {
        const auto file = rav_test::MakeLibjpegFile(c.width, c.height, c.o);
        ASSERT_FALSE(file.empty()) << c.name;
        const bool fastFrame = !c.o.progressive && !c.o.multiScan && c.o.space != JpegSpace::RGB &&
                               !(c.o.quality > 0 && !c.o.forceBaseline);
        for (int r : {1, 2, 4, 8}) {
            const std::string what = c.name + " at 1/" + std::to_string(r);
            std::vector<uint8_t> ref;
            int rw = 0, rh = 0;
            ASSERT_TRUE(rav_test::DecodeLibjpegPixels(file, r, ref, rw, rh)) << what;
            const Decoded rows = rav_test::DecodeRows(file, r);
            const Decoded dib = rav_test::DecodeDib(file, r);
            RavZTccb* t = New(4);
            const Decoded tiles = rav_test::DecodeTccb(file, r, t);
            if ((r == 2 || r == 4) && (!fastFrame || c.width / r < 1 || c.height / r < 1)) {
                // Reductions 2 and 4 come from the fast path only (and give
                // no empty image).
                EXPECT_FALSE(rows.ok || dib.ok || tiles.ok) << what;
                t->Free();
                continue;
            }
            const Decoded* sinks[3] = {&rows, &dib, &tiles};
            for (int k = 0; k < 3; ++k) {
                const Decoded* d = sinks[k];
                ASSERT_TRUE(d->ok) << what << " sink " << k;
                const int w = std::min(d->width, rw), h = std::min(d->height, rh);
                if (r == 8) {
                    // One pixel per block, padded to whole MCUs.
                    const int hmax = c.o.space == JpegSpace::Grey ? 1 : c.o.h0;
                    const int vmax = c.o.space == JpegSpace::Grey ? 1 : c.o.v0;
                    EXPECT_EQ(d->width, (c.width + 8 * hmax - 1) / (8 * hmax) * hmax) << what;
                    EXPECT_EQ(d->height, (c.height + 8 * vmax - 1) / (8 * vmax) * vmax) << what;
                } else {
                    EXPECT_EQ(d->width, c.width / r) << what;
                    EXPECT_EQ(d->height, c.height / r) << what;
                }
                EXPECT_GE(rav_test::Psnr24(d->bgr, d->width, ref, rw, w, h), 30.0) << what << " sink " << k;
            }
            // The fast path serves the image targets (and rows below 1);
            // its line and image modes give the same bytes.
            EXPECT_EQ(dib.fast, fastFrame) << what;
            EXPECT_EQ(tiles.fast, fastFrame) << what;
            EXPECT_EQ(rows.fast, fastFrame && r > 1) << what;
            if (fastFrame && r > 1) {
                EXPECT_EQ(rows.bgr, dib.bgr) << what;
            }
            EXPECT_EQ(dib.bgr, tiles.bgr) << what;
            t->Free();
        }
    }
}
