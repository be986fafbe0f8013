#include "RavBH/RavBHJLossLessDecoder.h"

#include "RavBasicLibs/RavZ/tccb/TccbTestFixture.h"
#include "support/korvel_huffman_encoder.h"
#include "support/raw_packings.h"
#include "support/lossless_jpeg_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using rav_test::EncodeLosslessJpeg;
using rav_test::LosslessJpegOptions;
using rav_test::MakeTestSamples;

namespace {

// Decodes every row of a lossless stream; false when any row fails.
bool DecodeAll(const std::vector<uint8_t>& data, std::vector<uint16_t>& out, bool dng = false)
{
    RavBHJMemorySource src(data.data(), data.size());
    RavBHJLossLessDecoder dec;
    if (!dec.OpenAsType(&src, 0, dng))
        return false;
    const int32_t n = dec.SamplesPerRow();
    out.assign(static_cast<size_t>(n) * dec.Height(), 0);
    for (int32_t y = 0; y < dec.Height(); ++y)
        if (!dec.DecodeRows(out.data() + static_cast<size_t>(y) * n, 0, -1))
            return false;
    return true;
}

std::vector<uint16_t> Shifted(const std::vector<uint16_t>& s, int pt)
{
    std::vector<uint16_t> r(s);
    for (auto& v : r)
        v = static_cast<uint16_t>((v >> pt) << pt);
    return r;
}

}  // namespace

TEST(RavBHJLossLessDecoder, RoundTripsOverPrecisionsPredictorsAndLayouts)
{
    struct Case {
        int precision, predictor, pt, nf, width, height, restartRows;
        bool separate;
    };
    std::vector<Case> cases;
    for (int p : {8, 12, 14, 16})
        for (int pred = 1; pred <= 7; ++pred)
            cases.push_back({p, pred, 0, 1 + (pred % 4), 13, 7, 0, pred == 3});
    cases.push_back({12, 6, 2, 3, 9, 5, 0, false});
    cases.push_back({16, 4, 2, 1, 5, 4, 0, false});
    cases.push_back({14, 1, 0, 2, 8, 9, 1, true});   // restart every row
    cases.push_back({16, 7, 0, 4, 3, 10, 3, false}); // every 3 rows (more than 8 markers)
    cases.push_back({2, 1, 0, 1, 6, 3, 0, false});   // smallest precision
    cases.push_back({8, 5, 7, 1, 1, 1, 0, false});   // 1x1, Al = P - 1
    for (const Case& c : cases) {
        const std::string what = "P" + std::to_string(c.precision) + " pred" + std::to_string(c.predictor) + " Pt" +
                                 std::to_string(c.pt) + " Nf" + std::to_string(c.nf);
        const auto samples = MakeTestSamples(c.width, c.height, c.nf, c.precision, 7u + c.predictor);
        LosslessJpegOptions o;
        o.precision = c.precision;
        o.predictor = c.predictor;
        o.pointTransform = c.pt;
        o.components = c.nf;
        o.restartInterval = c.restartRows * c.width;
        o.separateTables = c.separate;
        const auto data = EncodeLosslessJpeg(samples.data(), c.width, c.height, o);
        std::vector<uint16_t> out;
        ASSERT_TRUE(DecodeAll(data, out)) << what;
        EXPECT_EQ(out, Shifted(samples, c.pt)) << what;
    }
}

TEST(RavBHJLossLessDecoder, HalfWidthTwoComponentTileGivesWholeRows)
{
    const int w = 16, h = 4;
    const auto samples = MakeTestSamples(w / 2, h, 2, 16, 3);
    LosslessJpegOptions o;
    o.components = 2;
    const auto data = EncodeLosslessJpeg(samples.data(), w / 2, h, o);
    RavBHJMemorySource src(data.data(), data.size());
    RavBHJLossLessDecoder dec;
    ASSERT_TRUE(dec.OpenAsType(&src, 0, false));
    EXPECT_EQ(dec.SamplesPerRow(), w);
    std::vector<uint16_t> row(w);
    ASSERT_TRUE(dec.DecodeRows(row.data(), 0, -1));
    EXPECT_EQ(std::vector<uint16_t>(samples.begin(), samples.begin() + w), row);
    // Columns: a window of the row, and windows outside it.
    std::vector<uint16_t> part(3);
    ASSERT_TRUE(dec.DecodeRows(part.data(), 5, 3));
    EXPECT_EQ(part[0], samples[w + 5]);
    EXPECT_FALSE(dec.DecodeRows(part.data(), 14, 3));
    EXPECT_FALSE(dec.DecodeRows(part.data(), -1, 2));
    ASSERT_TRUE(dec.DecodeRows(nullptr, 0, -1));
    ASSERT_TRUE(dec.DecodeRows(row.data(), 0, -1));
    EXPECT_FALSE(dec.DecodeRows(row.data(), 0, -1));  // past the last row
}

TEST(RavBHJLossLessDecoder, Category16FollowsTheDngRule)
{
    // 0 then 32768: the second difference is 32768, category 16.
    const std::vector<uint16_t> samples = {32768, 0, 5, 7};
    LosslessJpegOptions o;
    o.precision = 16;
    std::vector<uint16_t> out;
    const auto plain = EncodeLosslessJpeg(samples.data(), 4, 1, o);
    ASSERT_TRUE(DecodeAll(plain, out, false));
    EXPECT_EQ(out, samples);
    o.dngRule = true;
    const auto dng = EncodeLosslessJpeg(samples.data(), 4, 1, o);
    ASSERT_TRUE(DecodeAll(dng, out, true));
    EXPECT_EQ(out, samples);
    // Read without the rule, the 16 extra bits are taken as codes.
    std::vector<uint16_t> wrong;
    EXPECT_FALSE(DecodeAll(dng, wrong, false) && wrong == samples);
}

TEST(RavBHJLossLessDecoder, RefusesHostileHeadersAndTruncatedData)
{
    const auto samples = MakeTestSamples(8, 8, 1, 12, 1);
    LosslessJpegOptions o;
    o.precision = 12;
    const auto good = EncodeLosslessJpeg(samples.data(), 8, 8, o);
    std::vector<uint16_t> out;
    ASSERT_TRUE(DecodeAll(good, out));

    auto patched = [&](size_t at, uint8_t v) {
        auto d = good;
        d[at] = v;
        return d;
    };
    // SOF3 layout: FF D8 FF C3 Lh Ll P Yh Yl Xh Xl Nf ...
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> bad = {
        {"precision 1", patched(6, 1)},
        {"precision 17", patched(6, 17)},
        {"height 0", [&] { auto d = patched(7, 0); d[8] = 0; return d; }()},
        {"width 0", [&] { auto d = patched(9, 0); d[10] = 0; return d; }()},
        {"sampling 2x1", patched(13, 0x21)},
        {"not lossless", patched(3, 0xC1)},
        {"arithmetic", patched(3, 0xCB)},
        {"scan uses an undefined table", [&] {
             auto d = good;
             const size_t scan = rav_test::ScanDataOffset(good);
             d[scan - 4] = 0x10;  // Td = 1, never defined
             return d;
         }()},
    };
    for (const auto& [what, data] : bad) {
        RavBHJMemorySource src(data.data(), data.size());
        RavBHJLossLessDecoder dec;
        EXPECT_FALSE(dec.OpenAsType(&src, 0, false)) << what;
    }
    // Unsupported decoder types.
    RavBHJMemorySource src(good.data(), good.size());
    RavBHJLossLessDecoder dec;
    EXPECT_FALSE(dec.OpenAsType(&src, 7, false));

    // Cut inside the entropy-coded data: opens (enough bytes for one bit per
    // sample) but a row fails instead of decoding zero padding.
    const size_t scan = rav_test::ScanDataOffset(good);
    ASSERT_GT(scan, 0u);
    const size_t keep = scan + 10;
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(keep));
    EXPECT_FALSE(DecodeAll(cut, out));

    // A huge frame over a few bytes is refused before anything is allocated.
    auto huge = good;
    huge[7] = huge[8] = huge[9] = huge[10] = 0xFF;
    RavBHJMemorySource hs(huge.data(), huge.size());
    EXPECT_FALSE(dec.OpenAsType(&hs, 0, false));
}

TEST(RavBHJLossLessDecoder, RestartIntervalsMustHoldWholeRows)
{
    const auto samples = MakeTestSamples(6, 4, 1, 16, 2);
    LosslessJpegOptions o;
    o.restartInterval = 4;  // mid-row
    const auto data = EncodeLosslessJpeg(samples.data(), 6, 4, o);
    std::vector<uint16_t> out;
    EXPECT_FALSE(DecodeAll(data, out));
    // A wrong restart marker number fails the row after it.
    o.restartInterval = 6;
    auto ok = EncodeLosslessJpeg(samples.data(), 6, 4, o);
    ASSERT_TRUE(DecodeAll(ok, out));
    for (size_t i = rav_test::ScanDataOffset(ok); i + 1 < ok.size(); ++i)
        if (ok[i] == 0xFF && ok[i + 1] == 0xD1) {
            ok[i + 1] = 0xD2;
            break;
        }
    EXPECT_FALSE(DecodeAll(ok, out));
}

TEST(RavBHJLossLessDecoder, MakerRowsRoundTrip)
{
    for (int kind : {1, 3})
        for (auto [w, h] : {std::pair{1, 2}, {3, 2}, {4001, 2}, {4, 4000}, {3, 6}}) {
            const auto samples = MakeTestSamples(w, h, 1, kind == 1 ? 12 : 14, static_cast<uint32_t>(w + h));
            const auto stream = rav_test::EncodeKorvelHuffman(samples.data(), w, h, kind);
            RavBHJMemorySource src(stream.bytes.data(), stream.bytes.size());
            RavBHJLossLessDecoder dec;
            ASSERT_TRUE(dec.BeginMakerHuffman(&src, w, h, stream.record)) << kind << " " << w << "x" << h;
            std::vector<uint16_t> row(static_cast<size_t>(w));
            bool same = true;
            for (int y = 0; y < h; ++y) {
                // Every third row is skipped with a null line.
                uint16_t* line = (y % 3 == 2) ? nullptr : row.data();
                ASSERT_TRUE(dec.DecodeRows(line, 0, -1)) << y;
                if (line)
                    same = same && std::equal(row.begin(), row.end(), samples.begin() + static_cast<long>(y) * w);
            }
            EXPECT_TRUE(same) << kind << " " << w << "x" << h;
            EXPECT_FALSE(dec.DecodeRows(row.data(), 0, -1));
        }
}

// Decodes maker rows (byte limit -1: none); the number of rows decoded
// before the first failure, and the samples.
int DecodeMakerRows(const std::vector<uint8_t>& data, int w, int h, const RavBHJMakerHuffmanRecord& record,
                    int64_t limit, std::vector<uint16_t>& out)
{
    RavBHJMemorySource src(data.data(), data.size());
    RavBHJLossLessDecoder dec;
    if (!dec.BeginMakerHuffman(&src, w, h, record, limit))
        return -1;
    out.assign(static_cast<size_t>(w) * h, 0);
    int y = 0;
    while (y < h && dec.DecodeRows(out.data() + static_cast<size_t>(y) * w, 0, -1))
        ++y;
    return y;
}

TEST(RavBHJLossLessDecoder, MakerSamplesOutsideTheRangeFailTheirPair)
{
    // Samples the data's bits cannot hold, coded as the writer codes any
    // difference (modulo 2^16): the pair holding one fails, the pairs above
    // decode.  65535 stands for -1.
    struct Case {
        int kind;
        int x, y;
        uint16_t value;
    } const cases[] = {{1, 5, 5, 4096}, {1, 0, 2, 65535}, {3, 63, 6, 16384}, {3, 10, 3, 65535}};
    const int w = 64, h = 8;
    for (const Case& c : cases) {
        auto samples = MakeTestSamples(w, h, 1, c.kind == 1 ? 12 : 14, 3);
        samples[static_cast<size_t>(c.y) * w + c.x] = c.value;
        const auto stream = rav_test::EncodeKorvelHuffman(samples.data(), w, h, c.kind);
        std::vector<uint16_t> out;
        EXPECT_EQ(DecodeMakerRows(stream.bytes, w, h, stream.record, -1, out), c.y & ~1)
            << c.kind << " " << c.value;
    }
}

TEST(RavBHJLossLessDecoder, DamagedMakerStreamsFailInsteadOfWrapping)
{
    const int w = 256, h = 16;
    const auto samples = MakeTestSamples(w, h, 1, 12, 21);
    const auto stream = rav_test::EncodeKorvelHuffman(samples.data(), w, h, 1);
    const int64_t size = static_cast<int64_t>(stream.bytes.size());
    std::vector<uint16_t> out;
    ASSERT_EQ(DecodeMakerRows(stream.bytes, w, h, stream.record, size, out), h);
    ASSERT_EQ(out, samples);

    // Runs of one byte value across the stream (not in its last bytes, whose
    // bits may belong to the padding) put it out of step: every one fails a
    // row.  A turned byte may change magnitude bits only and stay in step;
    // whatever decodes then stays within the 12-bit range.
    for (int64_t at = 16; at < size - 16; at += (size - 32) / 20) {
        for (int damage = 0; damage < 3; ++damage) {
            std::vector<uint8_t> bytes = stream.bytes;
            if (damage == 0)
                bytes[static_cast<size_t>(at)] ^= 0xFF;
            for (int i = 0; damage > 0 && i < 8; ++i)
                bytes[static_cast<size_t>(at + i)] = damage == 1 ? 0x00 : 0xFF;
            const int rows = DecodeMakerRows(bytes, w, h, stream.record, size, out);
            if (damage > 0) {
                EXPECT_LT(rows, h) << "run of " << (damage == 1 ? "0x00" : "0xFF") << " at " << at;
            }
            for (int i = 0; i < rows * w; ++i)
                ASSERT_LT(out[static_cast<size_t>(i)], 4096) << "turned byte at " << at;
        }
    }

    // Declared data that goes on past the last row, beyond padding, is a
    // stream out of step with its rows; without a declared end the data may
    // go on.
    std::vector<uint8_t> longer = stream.bytes;
    longer.resize(stream.bytes.size() + 9, 0);
    EXPECT_EQ(DecodeMakerRows(longer, w, h, stream.record, size + 8, out), h);
    EXPECT_EQ(DecodeMakerRows(longer, w, h, stream.record, size + 9, out), h - 2);
    EXPECT_EQ(DecodeMakerRows(longer, w, h, stream.record, -1, out), h);
}

TEST(RavBHJLossLessDecoder, MakerModeRefusesBadTablesSizesAndShortData)
{
    const int w = 400, h = 8;
    const auto samples = MakeTestSamples(w, h, 1, 14, 9);
    const auto stream = rav_test::EncodeKorvelHuffman(samples.data(), w, h, 3);
    RavBHJMemorySource src(stream.bytes.data(), stream.bytes.size());
    RavBHJLossLessDecoder dec;
    EXPECT_FALSE(dec.BeginMakerHuffman(&src, w, 7, stream.record));  // odd height
    EXPECT_FALSE(dec.BeginMakerHuffman(&src, 0, h, stream.record));
    auto rec = stream.record;
    rec.lengths[4] = 0;
    EXPECT_FALSE(dec.BeginMakerHuffman(&src, w, h, rec));
    rec.lengths[4] = 17;
    EXPECT_FALSE(dec.BeginMakerHuffman(&src, w, h, rec));
    rec = stream.record;
    for (int& l : rec.lengths)
        l = 2;  // 15 codes of 2 bits: over-full
    EXPECT_FALSE(dec.BeginMakerHuffman(&src, w, h, rec));
    rec = stream.record;
    rec.kind = 2;
    EXPECT_FALSE(dec.BeginMakerHuffman(&src, w, h, rec));

    // A stream cut short fails a row rather than inventing samples; so does
    // a byte limit short of the data.
    const std::vector<uint8_t> cut(stream.bytes.begin(), stream.bytes.end() - 20);
    for (int variant = 0; variant < 2; ++variant) {
        RavBHJMemorySource s(variant ? stream.bytes.data() : cut.data(), variant ? stream.bytes.size() : cut.size());
        const bool opened = variant ? dec.BeginMakerHuffman(&s, w, h, stream.record,
                                                            static_cast<int64_t>(stream.bytes.size()) - 20)
                                    : dec.BeginMakerHuffman(&s, w, h, stream.record);
        ASSERT_TRUE(opened);
        bool all = true;
        for (int y = 0; y < h && all; ++y)
            all = dec.DecodeRows(nullptr, 0, -1);
        EXPECT_FALSE(all) << variant;
        dec.Close();  // before the source goes
    }
    // Columns outside the row fail.
    RavBHJMemorySource s(stream.bytes.data(), stream.bytes.size());
    ASSERT_TRUE(dec.BeginMakerHuffman(&s, w, h, stream.record));
    std::vector<uint16_t> row(w);
    EXPECT_FALSE(dec.DecodeRows(row.data(), 390, 11));
    EXPECT_TRUE(dec.DecodeRows(row.data(), 30, 370));
    EXPECT_EQ(row[0], samples[30]);
    dec.Close();  // before the source goes
}

// The makers' plain types decode as type 0; reduced-size types need three
// components with a subsampled luma, and plain types refuse that frame.
TEST(RavBHJLossLessDecoder, DecoderTypesOfTheMakersFrames)
{
    LosslessJpegOptions o;
    o.components = 2;
    o.precision = 14;
    const auto samples = MakeTestSamples(8, 4, 2, 14, 3);
    const auto plain = EncodeLosslessJpeg(samples.data(), 8, 4, o);
    std::vector<uint16_t> luma(8 * 4, 100), chroma(4 * 2, 1 << 14);
    const auto reduced = rav_test::EncodeLosslessJpegReducedSize(luma, chroma, chroma, 8, 4, 2, 2, 15);
    for (int32_t type = -1; type <= 13; ++type) {
        const bool plainType = type == 0 || type == 1 || type == 2 || type == 4 || type == 6 || type == 9;
        const bool reducedType = type == 7 || type == 11 || type == 12;
        // The sources outlive the decoder, which hands its position back at
        // its end.
        RavBHJMemorySource a(plain.data(), plain.size());
        RavBHJMemorySource b(reduced.data(), reduced.size());
        RavBHJLossLessDecoder dec;
        EXPECT_EQ(dec.OpenAsType(&a, type, true), plainType) << type;
        EXPECT_EQ(dec.OpenAsType(&b, type, true), reducedType) << type;
        if (reducedType) {
            EXPECT_TRUE(dec.IsReducedSize());
            EXPECT_EQ(dec.SamplesPerRow(), 8 * 3);
        }
    }
}

// A 2 x 2 luma: each chroma pair serves the four luma samples of its block,
// centred at 2^(P-1), converted and clamped to the signed 16-bit range.
TEST(RavBHJLossLessDecoder, ReducedSizeBlocksConvertToColour)
{
    const int w = 6, h = 4;
    std::vector<uint16_t> luma(w * h), cb(3 * 2), cr(3 * 2);
    for (int i = 0; i < w * h; ++i)
        luma[i] = static_cast<uint16_t>(1000 + 911 * i);
    for (int i = 0; i < 6; ++i) {
        cb[i] = static_cast<uint16_t>(16384 + 3000 * (i - 2));
        cr[i] = static_cast<uint16_t>(16384 - 5000 * (i - 3));
    }
    luma[5] = 32760;  // with a large Cr its red is clamped
    const auto frame = rav_test::EncodeLosslessJpegReducedSize(luma, cb, cr, w, h, 2, 2, 15);
    RavBHJMemorySource src(frame.data(), frame.size());
    RavBHJLossLessDecoder dec;
    ASSERT_TRUE(dec.OpenAsType(&src, 11, true));
    std::vector<uint16_t> row(w * 3);
    for (int y = 0; y < h; ++y) {
        ASSERT_TRUE(dec.DecodeRows(row.data(), 0, -1));
        for (int x = 0; x < w; ++x) {
            const int b = (y / 2) * 3 + x / 2;
            const int64_t Y = luma[y * w + x], B = cb[b] - 16384, R = cr[b] - 16384;
            const int64_t rgb[3] = {Y + 22970 * R / 16384, Y - (5638 * B + 11700 * R) / 16384, Y + 29032 * B / 16384};
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(static_cast<int16_t>(row[x * 3 + c]), std::clamp<int64_t>(rgb[c], -32768, 32767))
                    << x << "," << y << "," << c;
        }
    }
}

// Whole images: the frame's samples fill the slices left to right, each top
// to bottom; bad layouts and frames that make no whole image rows are
// refused before anything is written.
class LosslessPackedTest : public TccbFixture {};

TEST_F(LosslessPackedTest, SlicesFillTheImageOrAreRefused)
{
    const int w = 10, h = 4;
    const auto image = MakeTestSamples(w, h, 1, 12, 5);
    const auto order = rav_test::SliceFrameOrder(image, w, h, 2, 4);
    LosslessJpegOptions o;
    o.precision = 12;
    // The frame is half the image wide and twice as tall.
    const auto frame = EncodeLosslessJpeg(order.data(), w / 2, 2 * h, o);
    struct Case {
        int32_t count, width, imageWidth;
        bool ok;
    };
    for (const Case c : {Case{2, 4, w, true}, Case{2, 0, w, false}, Case{2, 10, w, false}, Case{3, 5, w, false},
                         Case{0, 0, w, false}, Case{1, 0, 3, false}}) {
        SCOPED_TRACE(std::to_string(c.count) + " x " + std::to_string(c.width));
        RavBHJMemorySource src(frame.data(), frame.size());
        RavBHJLossLessDecoder dec;
        ASSERT_TRUE(dec.OpenAsType(&src, 9, true));
        dec.SetSliceLayout(c.count, c.width);
        RavZTccb* t = New(2);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(dec.DecodeRowsPacked(t, nullptr, c.imageWidth), c.ok);
        if (c.ok) {
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    uint16_t v = 0;
                    ASSERT_EQ(t->GetPixel(x, y, &v), 0);
                    EXPECT_EQ(v, image[static_cast<size_t>(y) * w + x]) << x << "," << y;
                }
        } else {
            EXPECT_EQ(dec.RowsDecoded(), 0);
            EXPECT_TRUE(t->GetValidRect().IsEmpty());
        }
        section->ReleaseTccb(t);
    }
}
