#include "RavBH/RavBHJHuffmanDecoder.h"

#include "support/jpeg_bit_writer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Entropy-coded bytes followed by the end-of-image marker.
class Bits {
public:
    void Put(uint32_t v, int n) { writer.Put(v, n); }
    std::vector<uint8_t> Done()
    {
        writer.Flush();
        bytes.push_back(0xFF);
        bytes.push_back(0xD9);
        return bytes;
    }
    std::vector<uint8_t> bytes;
    rav_test::JpegBitWriter writer{bytes, true};
};

// DC table: category 1 has the 2-bit code 00 (its magnitude bit fits the
// 8-bit lookahead); categories 0, 2..15 have 8-bit codes 0x40 + index.
RavBHJHuffmanTable DcTable()
{
    RavBHJHuffmanCounts c = {};
    c.counts[1] = 1;
    c.symbols[0] = 1;
    int n = 1;
    for (int s = 0; s <= 15; ++s)
        if (s != 1)
            c.symbols[n++] = static_cast<uint8_t>(s);
    c.counts[7] = 15;
    RavBHJHuffmanTable t;
    EXPECT_TRUE(t.BuildFromCounts(c));
    return t;
}
uint32_t DcCode(int s) { return s == 1 ? 0 : 0x40 + (s == 0 ? 0 : s - 1); }
int DcLen(int s) { return s == 1 ? 2 : 8; }

// AC table: 8-bit codes 0..4 for EOB, ZRL, 0x01, 0x10 (EOB1), 0x20 (EOB2).
const uint8_t kAcSymbols[] = {0x00, 0xF0, 0x01, 0x10, 0x20};
RavBHJHuffmanTable AcTable()
{
    RavBHJHuffmanCounts c = {};
    c.counts[7] = 5;
    for (int i = 0; i < 5; ++i)
        c.symbols[i] = kAcSymbols[i];
    RavBHJHuffmanTable t;
    EXPECT_TRUE(t.BuildFromCounts(c));
    return t;
}
uint32_t AcCode(int sym)
{
    for (uint32_t i = 0; i < 5; ++i)
        if (kAcSymbols[i] == sym)
            return i;
    return 0xFF;
}

struct Scan {
    explicit Scan(std::vector<uint8_t> d, RavBHJScanHeader h, const RavBHJHuffmanTable& dc,
                  const RavBHJHuffmanTable& ac)
        : data(std::move(d)), header(h), src(data.data(), data.size()), buf(&src), br(&buf)
    {
        dec.Begin(&br, &header, &dc, &ac, false);
    }
    std::vector<uint8_t> data;
    RavBHJScanHeader header;
    RavBHJMemorySource src;
    RavBHJReadBuffer buf;
    RavBHJReadBitBuffer br;
    RavBHJHuffmanDecoder dec;
};

}  // namespace

TEST(RavBHJHuffmanDecoder, SequentialDcPathsAndPredictorWrap)
{
    const auto dc = DcTable(), ac = AcTable();
    Bits b;
    // Block 1: category 1 (combined lookahead), value -1.  Block 2: category
    // 15 (second read), +32767.  Block 3: +32767 again: wraps to -3.
    b.Put(DcCode(1), DcLen(1));
    b.Put(0, 1);
    b.Put(AcCode(0), 8);
    for (int i = 0; i < 2; ++i) {
        b.Put(DcCode(15), DcLen(15));
        b.Put(0x7FFF, 15);
        b.Put(AcCode(0), 8);
    }
    Scan s(b.Done(), RavBHJScanHeader{}, dc, ac);
    int16_t block[64] = {};
    s.dec.DecodeBlock(block);
    EXPECT_EQ(block[0], -1);
    s.dec.DecodeBlock(block);
    EXPECT_EQ(block[0], 32766);
    s.dec.DecodeBlock(block);
    EXPECT_EQ(block[0], static_cast<int16_t>(32766 + 32767 - 65536));
}

TEST(RavBHJHuffmanDecoder, ZeroRunPastTheBlockThrows8192)
{
    const auto dc = DcTable(), ac = AcTable();
    Bits b;
    b.Put(DcCode(0), DcLen(0));
    for (int k = 1; k < 49; ++k) {
        b.Put(AcCode(0x01), 8);
        b.Put(1, 1);
    }
    b.Put(AcCode(0xF0), 8);  // k = 49 + 15 = 64
    b.Put(AcCode(0), 8);
    Scan s(b.Done(), RavBHJScanHeader{}, dc, ac);
    int16_t block[64] = {};
    try {
        s.dec.DecodeBlock(block);
        FAIL();
    } catch (const RavBHError& e) {
        EXPECT_EQ(e.Kind(), RavBHJXPROBLEM);
        EXPECT_EQ(e.Code(), 8192);
    }
    EXPECT_EQ(block[kRavBHJZigzag[48]], 1);  // decoded so far stays
}

TEST(RavBHJHuffmanDecoder, ProgressiveEndOfBandRuns)
{
    const auto dc = DcTable(), ac = AcTable();
    Bits b;
    b.Put(AcCode(0x10), 8);  // EOB1 with bit 1: run of 2 + 1 - 1 = 2 more blocks
    b.Put(1, 1);
    b.Put(AcCode(0x01), 8);  // 4th block: +1 << Al, runs through Se = 1 without EOB
    b.Put(1, 1);
    b.Put(AcCode(0x00), 8);  // 5th block: EOB0, no run
    b.Put(AcCode(0x01), 8);  // 6th block decodes: -1 << Al
    b.Put(0, 1);
    RavBHJScanHeader h;
    h.Ss = 1;
    h.Se = 1;
    h.Al = 2;
    Scan s(b.Done(), h, dc, ac);
    int16_t blocks[6][64] = {};
    for (auto& blk : blocks)
        s.dec.DecodeBlock(blk);
    EXPECT_EQ(blocks[0][1], 0);
    EXPECT_EQ(blocks[1][1], 0);
    EXPECT_EQ(blocks[2][1], 0);
    EXPECT_EQ(blocks[3][1], 4);
    EXPECT_EQ(blocks[4][1], 0);
    EXPECT_EQ(blocks[5][1], -4);
    EXPECT_EQ(s.dec.eobRun, 0);
}

TEST(RavBHJHuffmanDecoder, DcCategoryAbove15AndUnbuiltTablesAreRefused)
{
    RavBHJHuffmanCounts c = {};
    c.counts[0] = 1;
    c.symbols[0] = 16;  // a DC category of 16 cannot occur in a DCT scan
    RavBHJHuffmanTable dc;
    ASSERT_TRUE(dc.BuildFromCounts(c));
    const auto ac = AcTable();
    Bits b;
    b.Put(0, 1);
    b.Put(0xFFFF, 16);
    Scan s(b.Done(), RavBHJScanHeader{}, dc, ac);
    int16_t block[64] = {};
    try {
        s.dec.DecodeBlock(block);
        FAIL();
    } catch (const RavBHError& e) {
        EXPECT_EQ(e.Code(), 8192);
    }
    // Binding a scan to a table that was never built fails at once.
    RavBHJHuffmanTable unbuilt;
    RavBHJHuffmanDecoder dec;
    RavBHJScanHeader h;
    EXPECT_THROW(dec.Begin(&s.br, &h, &unbuilt, &ac, false), RavBHError);
    EXPECT_THROW(dec.Begin(&s.br, &h, &dc, &unbuilt, false), RavBHError);
}
