// The caller's limits in the JPEG library: frames and Huffman-coded maker
// rows above them are refused at open, and progressive images with more
// scans than allowed fail.
#include "RavBH/RavBHJLossLessDecoder.h"
#include "RavBH/RavBHJPEGDecoder.h"

#include "support/korvel_huffman_encoder.h"
#include "support/libjpeg_fixtures.h"
#include "support/recording_coef_writer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(RavBHDecodeLimits, JpegFramesAndScansAboveTheLimitsAreRefused)
{
    rav_test::LibjpegOptions o;
    // A progressive file has several scans, which the case with a scan limit needs.
    o.progressive = true;
    o.forceBaseline = false;
    const auto file = rav_test::MakeLibjpegFile(64, 40, o);
    struct Case {
        const char* what;
        int64_t maxPixels, maxBytes;
        int32_t maxScans;
        // Two results are kept because the size limits already fail at open, while the scan limit
        // lets the file open and fails during decoding.
        bool opens, decodes;
    };
    // A limit of 0 adds no restriction, and the others are inclusive: 64 x 40 = 2560 pixels pass
    // at 2560 and fail at 2559. Three samples per pixel take 7680 bytes, so 7679 is too few.
    const Case cases[] = {
        {"defaults", 0, 0, 0, true, true},
        {"pixels exactly", 64 * 40, 0, 0, true, true},
        {"one pixel less", 64 * 40 - 1, 0, 0, false, false},
        {"bytes of three samples", 0, 64 * 40 * 3 - 1, 0, false, false},
        {"two scans", 0, 0, 2, true, false},
    };
    for (const Case& c : cases) {
        RavBHJMemorySource src(file.data(), file.size());
        rav_test::RecordingJpegDecoder dec;  // keeps the coefficients of every scan
        RavZDecodeLimits limits;
        limits.maxPixels = c.maxPixels;
        limits.maxBytes = c.maxBytes;
        limits.maxScans = c.maxScans;
        // Limits must be in place before Open, which already checks the frame against them.
        dec.SetLimits(limits);
        const bool opened = dec.Open(&src);
        EXPECT_EQ(opened, c.opens) << c.what;
        EXPECT_EQ(opened && dec.DecodeAllScans(), c.decodes) << c.what;
    }
}

TEST(RavBHDecodeLimits, MakerRowsAboveTheLimitsAreRefused)
{
    const int w = 40, h = 4;
    std::vector<uint16_t> samples(static_cast<size_t>(w * h), 100);
    const auto stream = rav_test::EncodeKorvelHuffman(samples.data(), w, h, 1);
    RavBHJMemorySource src(stream.bytes.data(), stream.bytes.size());
    RavBHJLossLessDecoder dec;
    RavZDecodeLimits limits;
    // The 40 x 4 samples take 320 bytes at two bytes each, so 319 refuses them and 320 below lets
    // them through.
    limits.maxBytes = w * h * 2 - 1;  // 16-bit samples
    dec.SetLimits(limits);
    EXPECT_FALSE(dec.BeginMakerHuffman(&src, w, h, stream.record));
    limits.maxBytes = w * h * 2;
    dec.SetLimits(limits);
    // Goes back to the start, so the second attempt reads the same stream from its first byte
    // wherever the refused one left off.
    src.SetPosition(0);
    EXPECT_TRUE(dec.BeginMakerHuffman(&src, w, h, stream.record));
}

}  // namespace
