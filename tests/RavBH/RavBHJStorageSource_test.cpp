/*
 * Checks that decoding from a storage which is read in pieces, and whose data starts at a non-zero
 * position, gives the same result as the reference. One helper builds such a storage, and the test
 * uses it for a lossless stream compared with its source samples and for a DCT file compared with
 * libjpeg's coefficients.
 */
#include "RavBH/RavBHJLossLessDecoder.h"
#include "RavBH/RavBHJPEGDecoder.h"
#include "RavBH/RavBHJpegTools.h"

#include "RavZ/foundation/RavZStorage.h"
#include "support/korvel_huffman_encoder.h"
#include "support/libjpeg_fixtures.h"
#include "support/lossless_jpeg_encoder.h"
#include "support/recording_coef_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A storage that is not read in place, holding junk, then the data, then junk.
std::unique_ptr<RavZStorageMemoryWrite> WindowedStorage(const std::vector<uint8_t>& data, LONG offset)
{
    auto s = std::make_unique<RavZStorageMemoryWrite>();
    const std::vector<uint8_t> junk(static_cast<size_t>(offset), 0x5A);
    RavZStorage::WriteData(s.get(), junk.data(), offset);
    RavZStorage::WriteData(s.get(), data.data(), static_cast<LONG>(data.size()));
    RavZStorage::WriteData(s.get(), junk.data(), offset);
    // Writing leaves the position behind the trailing junk, so it is moved back to the first data
    // byte, where the decoders start.
    s->Seek(offset, RAVZ_SEEK_SET);
    return s;
}

}  // namespace

TEST(RavBHJStorageSource, WindowedStoragesDecodeLikeMemory)
{
    // Maker rows over many 4096-byte windows, bounded by a byte limit so the
    // trailing junk is never read.
    const int w = 3001, h = 6;
    const auto samples = rav_test::MakeTestSamples(w, h, 1, 14, 11);
    const auto stream = rav_test::EncodeKorvelHuffman(samples.data(), w, h, 3);
    auto storage = WindowedStorage(stream.bytes, 13);
    {
        RavBHJLossLessDecoder dec;
        ASSERT_TRUE(dec.BeginMakerHuffman(storage.get(), w, h, stream.record,
                                          static_cast<int64_t>(stream.bytes.size())));
        std::vector<uint16_t> all(static_cast<size_t>(w) * h);
        // Each call continues where the last one stopped, so rows must be asked for from top to
        // bottom; row y lands at sample y * 3001.
        for (int y = 0; y < h; ++y)
            ASSERT_TRUE(dec.DecodeRows(all.data() + static_cast<size_t>(y) * w, 0, -1));
        EXPECT_EQ(all, samples);
    }

    // A DCT file read through windows gives libjpeg's coefficients.
    rav_test::LibjpegOptions o;
    o.restartInterval = 3;
    const auto file = rav_test::MakeLibjpegFile(200, 120, o);
    rav_test::LibjpegCoefficients ref;
    ASSERT_TRUE(rav_test::ReadLibjpegCoefficients(file, ref));
    auto js = WindowedStorage(file, 4000);
    int32_t width, height;
    RavBHJpegTools::GetJpegSize(js.get(), &width, &height);
    EXPECT_EQ(width, 200);
    EXPECT_EQ(height, 120);
    // The size query has to restore the position, because Open below starts at the current one and
    // would otherwise miss the start of the file.
    EXPECT_EQ(js->GetPosition(), 4000);
    rav_test::RecordingJpegDecoder dec;
    ASSERT_TRUE(dec.Open(js.get()));
    ASSERT_TRUE(dec.DecodeAllScans());
    // Differences are counted so that a bad decode gives one failure, not thousands. The reference
    // is a flat array: with 25 blocks across, block (2, 1) starts at (25 + 2) * 64 = 1728.
    int64_t mismatches = 0;
    for (int c = 0; c < 3; ++c)
        for (int by = 0; by < ref.blocksDown[c]; ++by)
            for (int bx = 0; bx < ref.blocksAcross[c]; ++bx)
                for (int k = 0; k < 64; ++k)
                    mismatches += dec.Recorder()->Block(c, bx, by)[k] !=
                                  ref.blocks[c][(static_cast<size_t>(by) * ref.blocksAcross[c] + bx) * 64 + k];
    EXPECT_EQ(mismatches, 0);
    // Decoding a second time shows that rewinding also works when the file does not begin at
    // position 0.
    EXPECT_TRUE(dec.Rewind());
    EXPECT_TRUE(dec.DecodeAllScans());
}
