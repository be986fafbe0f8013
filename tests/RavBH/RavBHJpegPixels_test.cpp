// Decoded pixels against libjpeg (islow, no fancy upsampling) on every path:
// rows pulled, DIB and tiled image, at 1, 2, 4 and 8, over generated files.
#include "RavBasicLibs/RavZ/tccb/TccbTestFixture.h"
#include "RavBH/jpeg_pixel_helpers.h"
#include "RavBH/RavBHJpegTools.h"
#include "RavZ/foundation/RavZProgress.h"
#include "RavZ/foundation/RavZStorage.h"
#include "support/kvr_builder.h"
#include "support/libjpeg_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using rav_test::Decoded;
using rav_test::JpegSpace;
using rav_test::LibjpegOptions;

namespace {

// Takes a table of generated JPEGs through three decode routes, pulled rows, DIB and tiled image,
// and holds each one to 30 dB against what libjpeg makes of the same bytes. Cases builds the table
// from Smooth's options, and the first test walks it at four reductions, comparing the routes with
// one another as well. The other tests go through ReadJpeg into tiled images, into a section too
// small for the picture, and through JPEGs embedded in a KVR file. The fixture supplies the tiled
// images and their manager.
struct PixelCase {
    std::string name;
    int width, height;
    LibjpegOptions o;
};

// h0 and v0 are the first component's factors only; a case that wants other chroma factors sets
// h[] and v[] itself afterwards.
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
    // Same frame as "420" but progressive, so fastFrame is false for it and reductions 2 and 4
    // have to be refused.
    auto prog = Smooth(JpegSpace::YCbCr, 2, 2);
    prog.progressive = true;
    c.push_back({"progressive", 61, 45, prog});
    auto multi = Smooth(JpegSpace::YCbCr, 2, 1);
    multi.multiScan = true;
    c.push_back({"422 one scan per component", 40, 30, multi});
    // Counted in MCUs: 61x45 at 2x2 is 4 x 3 MCUs of 16 pixels, so restarts also fall in the
    // middle of an MCU row.
    auto r1 = Smooth(JpegSpace::YCbCr, 2, 2);
    r1.restartInterval = 1;
    c.push_back({"restart 1", 61, 45, r1});
    // 100 pixels at 2x1 make 7 MCUs of 16, so here each restart falls exactly at the end of an MCU
    // row.
    auto r7 = Smooth(JpegSpace::YCbCr, 2, 1);
    r7.restartInterval = 7;
    c.push_back({"restart 7", 100, 50, r7});
    for (int q : {5, 50, 100}) {
        // 64x48 is a whole number of 16x16 MCUs, so these cases have no padded edge and vary the
        // quantisation alone.
        auto o = Smooth(JpegSpace::YCbCr, 2, 2);
        o.quality = q;
        c.push_back({"quality " + std::to_string(q), 64, 48, o});
    }
    // Equal factors mean that no chroma is subsampled, yet a chroma factor of 2 fails plainChroma,
    // which keeps this case off the fast path.
    auto all21 = Smooth(JpegSpace::YCbCr, 2, 1);
    all21.h[1] = all21.h[2] = 2;
    c.push_back({"all 2x1", 50, 30, all21});
    // 4 + 4 + 1 blocks make an MCU of nine. The largest factors come from different components, 4
    // across from Y and 4 down from Cb, so an MCU covers 32x32 pixels.
    auto nine = Smooth(JpegSpace::YCbCr, 4, 1);
    nine.v[1] = 4;
    c.push_back({"Y 4x1, Cb 1x4, Cr 1x1", 70, 70, nine});
    c.push_back({"Y 1x4", 40, 70, Smooth(JpegSpace::YCbCr, 1, 4)});
    c.push_back({"factor 3", 300, 140, Smooth(JpegSpace::YCbCr, 3, 1)});
    // Smaller than one MCU: refused at 2 and 4, where 1 / r is 0, but 2x2 pixels at 8 because of
    // the padding.
    c.push_back({"1x1", 1, 1, Smooth(JpegSpace::YCbCr, 2, 2)});
    // One pixel past an MCU of 16x8 both ways, so the last column and the last row of MCUs are
    // nearly all padding.
    c.push_back({"17x9", 17, 9, Smooth(JpegSpace::YCbCr, 2, 1)});
    // 4097 is one pixel more than 256 MCUs of 16. The height of 3 still gives one row at 1/2 and
    // none at 1/4, which must therefore be refused.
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
        // The fast path: one baseline scan, luma 2x1, 1x2, 2x2 or 1x1 with
        // 1x1 chroma, or grey.
        const bool plainChroma = c.o.h[1] <= 1 && c.o.v[1] <= 1 && c.o.h[2] <= 1 && c.o.v[2] <= 1;
        // The test's own forecast of the path, worked out from the options alone; the fast flags
        // the decoders report are checked against it below.
        const bool fastFrame = !c.o.progressive && !c.o.multiScan && c.o.space != JpegSpace::RGB &&
                               (c.o.space == JpegSpace::Grey || (plainChroma && c.o.h0 <= 2 && c.o.v0 <= 2));
        for (int r : {1, 2, 4, 8}) {
            const std::string what = c.name + " at 1/" + std::to_string(r);
            std::vector<uint8_t> ref;
            int rw = 0, rh = 0;
            // libjpeg rounds reduced sizes up, so rw and rh can be one more than the decoder's: 61
            // at 1/2 is 31 here and 30 there.
            ASSERT_TRUE(rav_test::DecodeLibjpegPixels(file, r, ref, rw, rh)) << what;
            const Decoded rows = rav_test::DecodeRows(file, r);
            const Decoded dib = rav_test::DecodeDib(file, r);
            RavZTccb* t = New(4);
            const Decoded tiles = rav_test::DecodeTccb(file, r, t);
            // For example "progressive" at 1/2, or "4097x3" at 1/4. The same files must still
            // decode at 1 and 8, so the refusal belongs to the reduction, not to the file.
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
                // Only the area both pictures have is compared. "17x9" at 1/8 is 4 pixels wide in
                // the sinks, padded, and 3 in the reference.
                const int w = std::min(d->width, rw), h = std::min(d->height, rh);
                if (r == 8) {
                    // One pixel per block, padded to whole MCUs.
                    const bool grey = c.o.space == JpegSpace::Grey;
                    // A grey file has a single component, whose blocks are coded one by one, so
                    // its factors add no padding.
                    const int hmax = grey ? 1 : std::max({c.o.h0, c.o.h[1], c.o.h[2]});
                    const int vmax = grey ? 1 : std::max({c.o.v0, c.o.v[1], c.o.v[2]});
                    // Rounds up to whole MCUs, then counts hmax blocks in each: 61 pixels with
                    // hmax 2 give (61 + 15) / 16 * 2 = 8.
                    EXPECT_EQ(d->width, (c.width + 8 * hmax - 1) / (8 * hmax) * hmax) << what;
                    EXPECT_EQ(d->height, (c.height + 8 * vmax - 1) / (8 * vmax) * vmax) << what;
                } else {
                    EXPECT_EQ(d->width, c.width / r) << what;
                    EXPECT_EQ(d->height, c.height / r) << what;
                }
                // A floor and not equality: 30 dB allows a mean squared error of about 65 per
                // sample.
                EXPECT_GE(rav_test::Psnr24(d->bgr, d->width, ref, rw, w, h), 30.0) << what << " sink " << k;
            }
            // The fast path serves the image targets (and rows below 1);
            // its line and image modes give the same bytes.
            EXPECT_EQ(dib.fast, fastFrame) << what;
            EXPECT_EQ(tiles.fast, fastFrame) << what;
            // Pulled rows at full size take the other path even for a fast frame, so their bytes
            // are compared with the DIB's only below full size.
            EXPECT_EQ(rows.fast, fastFrame && r > 1) << what;
            if (fastFrame && r > 1) {
                EXPECT_EQ(rows.bgr, dib.bgr) << what;
            }
            // Asked of the slower frames too: whichever path ran, the DIB and the tiled image must
            // agree byte for byte.
            EXPECT_EQ(dib.bgr, tiles.bgr) << what;
            t->Free();
        }
    }
}

TEST_F(JpegPixels, ReadJpegFillsATiledImage)
{
    auto o = Smooth(JpegSpace::YCbCr, 2, 2);
    o.progressive = true;  // through the writers
    // Both codings run, so ReadJpeg is tested over the writers and over the fast path with the
    // same picture.
    for (bool progressive : {false, true}) {
        o.progressive = progressive;
        const auto file = rav_test::MakeLibjpegFile(300, 200, o);
        RavZStorageMemBrowse storage(file.data(), static_cast<LONG>(file.size()));
        RavZObjContainer<RavZTccb> holder(New(4));
        struct Count : RavZProgress {
            void OnProgress(int32_t) override { ++calls; }
            int calls = 0;
        } progress;
        ASSERT_EQ(RavBHJpegTools::ReadJpeg(&storage, &holder, 0, 0, &progress), 0);
        EXPECT_EQ(holder->GetValidRect(), RavZRect(0, 0, 300, 200));
        // Only that progress is reported at all; how often is left open.
        EXPECT_GT(progress.calls, 0);
        std::vector<uint8_t> ref;
        int rw = 0, rh = 0;
        ASSERT_TRUE(rav_test::DecodeLibjpegPixels(file, 1, ref, rw, rh));
        std::vector<uint8_t> got(size_t(rw) * rh * 3);
        for (int y = 0; y < rh; ++y)
            for (int x = 0; x < rw; ++x) {
                // GetPixel fills four bytes in a 4-byte image; the first three are kept, blue
                // first, to match the reference's layout.
                uint8_t px[4];
                holder->GetPixel(x, y, px);
                std::copy_n(px, 3, &got[(size_t(y) * rw + x) * 3]);
            }
        EXPECT_GE(rav_test::Psnr24(got, rw, ref, rw, rw, rh), 30.0);
        // A cancel stops the decode and answers failure.
        RavZObjContainer<RavZTccb> other(New(4));
        RavZProgress cancelled;
        cancelled.SetCanceled();
        storage.Seek(0, 1);
        EXPECT_EQ(RavBHJpegTools::ReadJpeg(&storage, &other, 0, 0, &cancelled), -1);
        holder->Free();
        other->Free();
    }
    // The length of 10 leaves out the string's closing zero. The holder is empty here, so failure
    // is asked for without a target image as well.
    RavZStorageMemBrowse junk("not a jpeg", 10);
    RavZObjContainer<RavZTccb> none;
    EXPECT_EQ(RavBHJpegTools::ReadJpeg(&junk, &none, 0, 0, nullptr), -1);
}

TEST_F(JpegPixels, TilesThatCannotBeLockedFailTheDecodeButNotTheRest)
{
    // A section with room for very few blocks: later tiles cannot be locked.
    RavZTccbSection* tiny = mgr.CreateSection(3 * int64_t{kBlock}, "Tiny", dir.path().c_str(), nullptr, 0);
    ASSERT_NE(tiny, nullptr);
    auto o = Smooth(JpegSpace::YCbCr, 2, 2);
    const auto file = rav_test::MakeLibjpegFile(600, 300, o);
    // At 128-pixel tiles the picture needs 5 x 3 = 15 tiles, far more than the three blocks of the
    // section.
    for (int path = 0; path < 2; ++path) {
        RavZTccb* t = tiny->CreateTccb(4, nullptr, 0, -1, 1, nullptr, -1);
        ASSERT_NE(t, nullptr);
        // Path 0: the fast kernels; path 1: the writers (factor 3 MCUs of 24
        // pixels over 128-pixel tiles).
        auto opt = o;
        if (path == 1)
            opt.h0 = 3, opt.v0 = 1;
        const auto f = rav_test::MakeLibjpegFile(600, 300, opt);
        RavZStorageMemBrowse storage(f.data(), static_cast<LONG>(f.size()));
        RavZObjContainer<RavZTccb> holder(t);
        // The whole decode answers failure although its first tiles went through; what was written
        // before stays readable, as the pixel below shows.
        EXPECT_EQ(RavBHJpegTools::ReadJpeg(&storage, &holder, 0, 0, nullptr), -1) << path;
        // The first tile was written.
        std::vector<uint8_t> ref;
        int rw = 0, rh = 0;
        ASSERT_TRUE(rav_test::DecodeLibjpegPixels(f, 1, ref, rw, rh));
        uint8_t px[4];
        t->GetPixel(5, 5, px);
        // Green of pixel (5, 5): with rw 600 the index is (5 * 600 + 5) * 3 + 1 = 9016. The margin
        // of 8 allows for the two decoders' differing arithmetic.
        EXPECT_NEAR(px[1], ref[(5 * rw + 5) * 3 + 1], 8) << path;
        EXPECT_EQ(px[3], 255);
        holder = nullptr;
    }
    (void)file;
}

TEST_F(JpegPixels, KvrPreviewAndThumbnailAtEveryReduction)
{
    const auto kvr = KvrBuilder().Build();
    int found = 0;
    // Finds embedded pictures by their start marker and the 0xFF of the marker after it, without
    // reading the container's own structure.
    for (size_t at = 0; at + 3 < kvr.size(); ++at) {
        if (kvr[at] != 0xFF || kvr[at + 1] != 0xD8 || kvr[at + 2] != 0xFF)
            continue;
        // Runs on to the end of the container; libjpeg stops at the picture's end marker, so the
        // bytes behind it do not matter.
        const std::vector<uint8_t> jpeg(kvr.begin() + long(at), kvr.end());
        ++found;
        for (int r : {1, 2, 4, 8}) {
            std::vector<uint8_t> ref;
            int rw = 0, rh = 0;
            ASSERT_TRUE(rav_test::DecodeLibjpegPixels(jpeg, r, ref, rw, rh));
            // Read in place, as the maker's input reads the embedded picture.
            RavBHJMemorySource src(kvr.data(), kvr.size());
            // The source spans the whole container, so the decoder has to start from this position
            // and not from 0.
            src.SetPosition(int64_t(at));
            RavBHJpegReadStorage dec;
            ASSERT_TRUE(dec.Open(&src, r)) << at << " 1/" << r;
            RavBHJFrameHeader h;
            // Comes before the sink, which is built from the header, and before the buffer, which
            // is sized by the output dimensions found in it.
            ASSERT_TRUE(dec.ReadHeader(h));
            RavBHJDIBWriter sink(h);
            ASSERT_TRUE(dec.AttachSink(&sink));
            std::vector<uint8_t> got(size_t(h.outputWidth) * h.outputHeight * 3);
            for (int y = 0; y < h.outputHeight; ++y)
                ASSERT_TRUE(dec.ReadNextRow(&got[size_t(y) * h.outputWidth * 3])) << y;
            const int w = std::min(rw, h.outputWidth), hh = std::min(rh, h.outputHeight);
            if (r == 8) {
                // One pixel per block from DC values only: the chroma is the
                // MCU's mean, where the reference still resolves chroma
                // detail, so the busy test picture is compared by its luma.
                auto luma = [](const std::vector<uint8_t>& bgr) {
                    // Keeps three bytes per pixel, all holding the luma, so that Psnr24 can
                    // compare it like a colour picture. The weights add up to 1000 and the 500
                    // rounds: white gives 255500 / 1000 = 255.
                    std::vector<uint8_t> y(bgr.size());
                    for (size_t i = 0; i + 2 < bgr.size(); i += 3)
                        y[i] = y[i + 1] = y[i + 2] =
                            static_cast<uint8_t>((114 * bgr[i] + 587 * bgr[i + 1] + 299 * bgr[i + 2] + 500) / 1000);
                    return y;
                };
                EXPECT_GE(rav_test::Psnr24(luma(got), h.outputWidth, luma(ref), rw, w, hh), 30.0) << at;
            } else {
                EXPECT_GE(rav_test::Psnr24(got, h.outputWidth, ref, rw, w, hh), 30.0) << at << " 1/" << r;
            }
        }
    }
    // Also proves that the search found something; with no match the loop would have checked
    // nothing.
    EXPECT_EQ(found, 2);  // thumbnail and preview
}
