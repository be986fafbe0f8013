// Fast baseline decoder: set-up and sizes, and restart handling on damaged
// streams.
#include "RavBH/RavBHJPEGDecoder.h"
#include "RavBH/RavBHJYCbCrLineDecoder.h"
#include "RavBH/jpeg_pixel_helpers.h"
#include "support/libjpeg_fixtures.h"

#include <gtest/gtest.h>

#include <vector>

using rav_test::JpegSpace;
using rav_test::LibjpegOptions;

namespace {

LibjpegOptions Opt(JpegSpace space, int h0, int v0)
{
    LibjpegOptions o;
    o.space = space;
    o.h0 = h0;
    o.v0 = v0;
    return o;
}

// Line-mode set-up over an opened decoder (the file, decoder and frame stay
// alive until the next call).
bool BeginLines(const std::vector<uint8_t>& file, RavBHJYCbCrLineDecoder& fast, int scale, bool anyColour = false)
{
    static std::vector<uint8_t> bytes;
    static RavBHJMemorySource* src = nullptr;
    static RavBHJPEGDecoder* dec = nullptr;
    static RavBHJFrameHeader frame;
    delete dec;
    delete src;
    bytes = file;
    src = new RavBHJMemorySource(bytes.data(), bytes.size());
    dec = new RavBHJPEGDecoder;
    if (!dec->Open(src))
        return false;
    frame = dec->Frame();
    return fast.BeginLines(dec->Buffer(), dec->Scan(), frame, &dec->DCTable(0), &dec->ACTable(0), 8, scale,
                           anyColour);
}

// Offsets of the restart markers (their 0xFF) in the scan data.
std::vector<size_t> RestartMarkerOffsets(const std::vector<uint8_t>& f)
{
    std::vector<size_t> at;
    size_t sos = 0;
    for (size_t i = 0; i + 1 < f.size(); ++i)
        if (f[i] == 0xFF && f[i + 1] == 0xDA) {
            sos = i;
            break;
        }
    for (size_t i = sos + 2; i + 1 < f.size(); ++i)
        if (f[i] == 0xFF && f[i + 1] >= 0xD0 && f[i + 1] <= 0xD7)
            at.push_back(i);
    return at;
}

size_t ScanStart(const std::vector<uint8_t>& f)
{
    for (size_t i = 0; i + 3 < f.size(); ++i)
        if (f[i] == 0xFF && f[i + 1] == 0xDA)
            return i + 2 + ((f[i + 2] << 8) | f[i + 3]);
    return 0;
}

// Pulls rows until the decoder stops or max calls: the results in order.
std::vector<bool> PullRows(const std::vector<uint8_t>& file, int reduction, int calls,
                           std::vector<std::vector<uint8_t>>* rows = nullptr)
{
    std::vector<bool> got;
    RavBHJMemorySource src(file.data(), file.size());
    RavBHJpegReadStorage dec;
    if (!dec.Open(&src, reduction))
        return got;
    RavBHJFrameHeader h;
    dec.ReadHeader(h);
    RavBHJDIBWriter sink(h);
    if (!dec.AttachSink(&sink))
        return got;
    for (int i = 0; i < calls; ++i) {
        std::vector<uint8_t> row(size_t(h.outputWidth) * 3);
        got.push_back(dec.ReadNextRow(row.data()));
        if (rows)
            rows->push_back(row);
    }
    return got;
}

}  // namespace

TEST(RavBHJYCbCrLineDecoder, SetUpSizesAndModes)
{
    RavBHJYCbCrLineDecoder fast;
    ASSERT_TRUE(BeginLines(rav_test::MakeLibjpegFile(17, 9, Opt(JpegSpace::YCbCr, 2, 1)), fast, 2));
    EXPECT_EQ(fast.Mode(), 0);
    EXPECT_EQ(fast.OutWidth(), 8);
    EXPECT_EQ(fast.PaddedWidth(), 16);
    EXPECT_EQ(fast.LineBytes(), 24);
    ASSERT_TRUE(BeginLines(rav_test::MakeLibjpegFile(17, 9, Opt(JpegSpace::YCbCr, 1, 1)), fast, 2));
    EXPECT_EQ(fast.Mode(), 3);
    EXPECT_EQ(fast.PaddedWidth(), 12);
    // 1/8 of a 100 x 75 4:2:0 frame: the padded 14 x 10, every byte handed out.
    ASSERT_TRUE(BeginLines(rav_test::MakeLibjpegFile(100, 75, Opt(JpegSpace::YCbCr, 2, 2)), fast, 8));
    EXPECT_EQ(fast.OutWidth(), 14);
    EXPECT_EQ(fast.OutHeight(), 10);
    EXPECT_EQ(fast.LineBytes(), 42);
    for (int y = 0; y < 10; ++y) {
        std::vector<uint8_t> line(43, 0xA5);
        ASSERT_NE(fast.ReadLine(line.data()), nullptr) << y;
        EXPECT_EQ(line[42], 0xA5);
    }
    EXPECT_EQ(fast.ReadLine(nullptr), nullptr);
    // RGB needs anyColour; all-2x1 factors and one scan per component never
    // take the fast path.
    const auto rgb = rav_test::MakeLibjpegFile(16, 16, Opt(JpegSpace::RGB, 1, 1));
    EXPECT_FALSE(BeginLines(rgb, fast, 2));
    EXPECT_TRUE(BeginLines(rgb, fast, 2, true));
    auto all21 = Opt(JpegSpace::YCbCr, 2, 1);
    all21.h[1] = all21.h[2] = 2;
    EXPECT_FALSE(BeginLines(rav_test::MakeLibjpegFile(32, 16, all21), fast, 2));
    auto multi = Opt(JpegSpace::YCbCr, 2, 1);
    multi.multiScan = true;
    EXPECT_FALSE(BeginLines(rav_test::MakeLibjpegFile(32, 16, multi), fast, 2));
    EXPECT_FALSE(BeginLines(rav_test::MakeLibjpegFile(32, 16, Opt(JpegSpace::YCbCr, 2, 1)), fast, 3));
}

TEST(RavBHJYCbCrLineDecoder, MismatchedRestartKeepsThePredictors)
{
    // One 8 x 8 grey MCU per row, a restart after each; rows of flat grey.
    const int grey[] = {100, 120, 140, 100, 60, 80, 90, 110};
    auto o = Opt(JpegSpace::Grey, 1, 1);
    o.quality = 100;
    o.restartInterval = 1;
    o.pixel = [&](int, int y, int) { return grey[y / 8]; };
    const auto clean = rav_test::MakeLibjpegFile(8, 64, o);
    std::vector<std::vector<uint8_t>> rows;
    const auto ok = PullRows(clean, 8, 8, &rows);
    for (int r = 0; r < 8; ++r) {
        ASSERT_TRUE(ok[r]) << r;
        EXPECT_EQ(rows[r][0], grey[r]) << r;  // RST0..RST7 in turn, predictors reset
    }
    // Drop the third interval with its RST2: RST3 follows RST1.
    const auto m = RestartMarkerOffsets(clean);
    ASSERT_GE(m.size(), 7u);
    std::vector<uint8_t> cut(clean.begin(), clean.begin() + long(m[1] + 2));
    cut.insert(cut.end(), clean.begin() + long(m[2] + 2), clean.end());
    rows.clear();
    PullRows(cut, 8, 4, &rows);
    EXPECT_EQ(rows[1][0], 120);
    EXPECT_EQ(rows[2][0], 100);           // the fourth interval, predictor reset at RST1
    EXPECT_EQ(rows[3][0], 100 + 60 - 128);  // RST3 did not match: predictor kept
}

TEST(RavBHJYCbCrLineDecoder, LostEndOfAnIntervalRealignsOnItsMarker)
{
    // 8 x 16 MCUs of flat, distinct blocks; four MCU rows per interval.
    auto o = Opt(JpegSpace::Grey, 1, 1);
    o.quality = 100;
    o.restartInterval = 32;
    auto value = [](int bx, int by) { return 30 + (bx * 13 + by * 29) % 190; };
    o.pixel = [&](int x, int y, int) { return value(x / 8, y / 8); };
    const auto clean = rav_test::MakeLibjpegFile(64, 128, o);
    const auto m = RestartMarkerOffsets(clean);
    ASSERT_GE(m.size(), 2u);
    // The last eighth of the second interval's bytes is lost.
    const size_t end = m[1], begin = m[0] + 2;
    std::vector<uint8_t> damaged(clean.begin(), clean.begin() + long(end - (end - begin) / 8));
    damaged.insert(damaged.end(), clean.begin() + long(end), clean.end());

    const auto d = rav_test::DecodeDib(damaged, 1);
    EXPECT_FALSE(d.ok);
    ASSERT_EQ(d.width, 64);
    auto block = [&](int p) { return d.bgr[(size_t(p / 8) * 8 * 64 + (p % 8) * 8) * 3]; };
    for (int p = 0; p < 32; ++p)
        EXPECT_EQ(block(p), value(p % 8, p / 8)) << p;
    // After the marker the next intervals decode as in the clean file, moved
    // forward by the MCUs lost.
    int shift = -1;
    for (int s = 1; s < 12 && shift < 0; ++s) {
        bool all = true;
        for (int p = 64 - s; p < 100 - s; ++p)
            all &= block(p) == value((p + s) % 8, (p + s) / 8);
        if (all)
            shift = s;
    }
    ASSERT_GT(shift, 0);
    for (int p = 64 - shift; p < 128 - shift; ++p)
        EXPECT_EQ(block(p), value((p + shift) % 8, (p + shift) / 8)) << p;
    // Line mode at 1/2 (four lines per MCU row): the damaged MCU row 7 fails
    // once, the next MCU rows come out.
    const auto got = PullRows(damaged, 2, 40);
    for (int r = 0; r < 40; ++r)
        EXPECT_EQ(got[r], r != 28) << r;
}

TEST(RavBHJYCbCrLineDecoder, MarkersAndTheEndOfDataEndTheDecode)
{
    auto o = Opt(JpegSpace::YCbCr, 2, 2);
    o.smooth = true;
    const auto clean = rav_test::MakeLibjpegFile(64, 64, o);
    const size_t scan = ScanStart(clean);
    const size_t mid = scan + (clean.size() - scan) / 2;
    auto noFF = [&](size_t at) {
        while (clean[at - 1] == 0xFF || clean[at] == 0x00)
            ++at;
        return at;
    };
    const size_t at = noFF(mid);
    std::vector<uint8_t> marker(clean.begin(), clean.begin() + long(at));
    marker.insert(marker.end(), {0xFF, 0xD5});  // a restart marker without restarts
    marker.insert(marker.end(), clean.begin() + long(at), clean.end());
    std::vector<uint8_t> eoi(clean.begin(), clean.begin() + long(at));
    eoi.insert(eoi.end(), {0xFF, 0xD9});
    for (int i = 0; i < 600; ++i)
        eoi.push_back(uint8_t(17 * i + 3) == 0xFF ? 0 : uint8_t(17 * i + 3));
    std::vector<uint8_t> cut(clean.begin(), clean.begin() + long(at));
    for (const auto* file : {&marker, &eoi, &cut}) {
        for (int r : {2, 1}) {
            // Some rows, then a failed one, then nothing more.
            const auto got = PullRows(*file, r, 64 / r + 2);
            size_t first = 0;
            while (first < got.size() && got[first])
                ++first;
            EXPECT_GT(first, 0u);
            EXPECT_LT(first, size_t(64 / r));
            for (size_t k = first; k < got.size(); ++k)
                EXPECT_FALSE(got[k]) << k;
        }
        EXPECT_FALSE(rav_test::DecodeDib(*file, 1).ok);
        EXPECT_FALSE(rav_test::DecodeRows(*file, 8).ok);
    }
}

namespace {

// Reaches the restart bookkeeping of the decoder.
class RestartProbe : public RavBHJYCbCrLineDecoder {
public:
    void Set(int32_t ri, int64_t count, int64_t base, int64_t end)
    {
        m_interval = ri;
        m_restartCount = count;
        m_restartBase = base;
        m_restartEnd = end;
    }
    void Marker(int32_t code, int64_t& i)
    {
        bool ok = true;
        HandleError(RavBHError(RavBHJXMARKER, code), i, ok);
    }
    int64_t Base() const { return m_restartBase; }
    int64_t End() const { return m_restartEnd; }
    int64_t Count() const { return m_restartCount; }
    void Bind(RavBHJReadBuffer* b) { m_source = b; }
};

}  // namespace

TEST(RavBHJYCbCrLineDecoder, RealignmentIntoTheNextGroupMovesTheGroupBase)
{
    // Ri 10; RST7 expected (interval 7 ends at MCU 79), RST0 met after MCU 51
    // of the interval: that marker closes interval 8 of the next group.
    const uint8_t none[2] = {0xFF, 0xD9};
    RavBHJMemorySource src(none, 2);
    RavBHJReadBuffer buffer(&src);
    RestartProbe p;
    p.Bind(&buffer);
    p.Set(10, 7, 10, 79);
    int64_t i = 71;
    p.Marker(0xD0, i);
    EXPECT_EQ(i, 89);
    EXPECT_EQ(p.Count(), 9);
    EXPECT_EQ(p.End(), 99);
    // RST1 of the new group closes interval 9 at MCU 99.
    EXPECT_EQ(p.Base() + 1 * 10 - 1, 99);
    // Re-aligning on RST7 starts the next group at once.
    p.Set(10, 6, 10, 69);
    i = 61;
    p.Marker(0xD7, i);
    EXPECT_EQ(i, 79);
    EXPECT_EQ(p.Base() + 0 * 10 - 1, 89);  // the next RST0 closes MCU 89
}
