#include "RavBH/RavBHJHuffmanDecoder.h"

#include "RavBH/RavBHJEncodeTables.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"
#include "support/jpeg_bit_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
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

namespace {

// AC tables with codes up to 16 bits, most of them longer than the short
// lookahead: the standard luminance table (the code space full) and one code
// of each length 2..15 and two of 16 (a quarter of the space unused, so
// damaged data meets codes that do not exist).
RavBHJHuffmanTable LongAcTable(bool standard, bool fast)
{
    RavBHJHuffmanCounts c = {};
    if (standard) {
        const RavBHJHuffmanTableDef& d = RavBHJStandardHuffman(1, 0);
        for (int i = 0; i < 16; ++i)
            c.counts[i] = d.counts[i];
        for (int i = 0; i < d.valueCount; ++i)
            c.symbols[i] = d.values[i];
    } else {
        const uint8_t symbols[] = {0x00, 0x01, 0x02, 0x11, 0x03, 0x21, 0x04, 0x31, 0x05,
                                   0x12, 0x41, 0x06, 0x51, 0x13, 0xF0, 0x0A, 0x22};
        for (int len = 2; len <= 16; ++len)
            c.counts[len - 1] = len == 2 || len == 16 ? 2 : 1;
        std::copy(std::begin(symbols), std::end(symbols), c.symbols);
    }
    RavBHJHuffmanTable t;
    EXPECT_TRUE(t.BuildFromCounts(c));
    if (fast) {
        EXPECT_TRUE(t.BuildFast(true));
    }
    return t;
}

// Canonical code of every symbol of a table built from counts.
struct Codes {
    uint32_t code[256] = {};
    int length[256] = {};
    std::vector<int> symbols;
    explicit Codes(const RavBHJHuffmanTable& t)
    {
        // Walk the full lookup: each code's first entry starts its span.
        const int n = 1 << t.maxLength;
        for (int i = 0; i < n;) {
            const uint32_t e = t.lookup[i];
            const int len = static_cast<int>(e >> 8);
            if (!e) {
                ++i;
                continue;
            }
            const int sym = static_cast<int>(e & 0xFF);
            code[sym] = static_cast<uint32_t>(i) >> (t.maxLength - len);
            length[sym] = len;
            symbols.push_back(sym);
            i += 1 << (t.maxLength - len);
        }
    }
};

// A byte source without direct access: the reader works through 4096-byte
// windows, so refills meet the window's end.
class WindowedSource final : public RavBHJByteSource {
public:
    explicit WindowedSource(const std::vector<uint8_t>& d) : m_mem(d.data(), d.size()) {}
    int64_t GetPosition() const override { return m_mem.GetPosition(); }
    void SetPosition(int64_t p) override { m_mem.SetPosition(p); }
    int64_t GetSize() const override { return m_mem.GetSize(); }
    int64_t Read(uint8_t* dst, int64_t n) override { return m_mem.Read(dst, n); }

private:
    RavBHJMemorySource m_mem;
};

// What a block decode gives: the block, the error and the predictor.  (How
// far ahead the reader has filled may differ: both refill differently.)
struct Step {
    int16_t block[64];
    int kind = 0, code = 0;
    int16_t predictor = 0;
    bool operator==(const Step& o) const
    {
        return std::equal(std::begin(block), std::end(block), std::begin(o.block)) && kind == o.kind &&
               code == o.code && predictor == o.predictor;
    }
};

// Decodes blocks until the data is used up (at most `limit`), going on after
// errors (one bit further, so that damage does not repeat the same error).
std::vector<Step> DecodeAll(const std::vector<uint8_t>& data, bool windowed, const RavBHJScanHeader& header,
                            const RavBHJHuffmanTable& dc, const RavBHJHuffmanTable& ac, int limit)
{
    RavBHJMemorySource mem(data.data(), data.size());
    WindowedSource win(data);
    RavBHJReadBuffer buf(windowed ? static_cast<RavBHJByteSource*>(&win) : &mem);
    RavBHJReadBitBuffer br(&buf);
    RavBHJHuffmanDecoder dec;
    dec.Begin(&br, &header, &dc, &ac, false);
    std::vector<Step> steps;
    for (int i = 0; i < limit && !(br.Ended() && br.Count() == 0); ++i) {
        Step s;
        std::fill(std::begin(s.block), std::end(s.block), int16_t(0x5A5A));
        RavBHJClearBlock(s.block);
        try {
            dec.DecodeBlock(s.block);
        } catch (const RavBHError& e) {
            s.kind = e.Kind();
            s.code = e.Code();
            if (e.Kind() == RavBHJXMARKER) {  // a restart: start over after it
                br.Reset();
                buf.pendingMarker = 0;
                dec.Restart();
            } else {
                br.Drop(1);  // a bad code stays where it is: step past it
            }
        }
        s.predictor = dec.dcPredictor;
        steps.push_back(s);
    }
    return steps;
}

}  // namespace

// The short lookahead with the bits in registers decodes exactly what the
// plain path decodes, block for block, error for error, bit for bit: over
// long and short codes, stuffed bytes, damaged data, markers inside the data,
// the end of the data and the windows of a source read in pieces.
TEST(RavBHJHuffmanDecoder, ShortLookaheadMatchesThePlainPath)
{
    RavBHJHuffmanTable dcFast = DcTable(), dcPlain = DcTable();
    ASSERT_TRUE(dcFast.BuildFast(false));
    uint64_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>((seed >> 33) % n);
    };
    for (bool standard : {true, false}) {
        const RavBHJHuffmanTable acFast = LongAcTable(standard, true), acPlain = LongAcTable(standard, false);
        ASSERT_TRUE(acFast.fast && !acPlain.fast && dcFast.fast && !dcPlain.fast);
        const Codes acCodes(acPlain);

        // About 2000 blocks of every kind of symbol, many with long codes.
        Bits b;
        for (int blk = 0; blk < 2000; ++blk) {
            const int s = static_cast<int>(next(12));
            b.Put(DcCode(s), DcLen(s));
            b.Put(next(1u << s), s);
            for (int k = 1; k < 64;) {
                if (next(6) == 0) {
                    b.Put(acCodes.code[0], acCodes.length[0]);  // end of block
                    break;
                }
                const int sym = acCodes.symbols[next(static_cast<uint32_t>(acCodes.symbols.size()))];
                if (sym == 0 || k + (sym >> 4) > 63)
                    continue;
                b.Put(acCodes.code[sym], acCodes.length[sym]);
                b.Put(next(1u << (sym & 15)), sym & 15);
                k += (sym >> 4) + 1;
            }
        }
        const std::vector<uint8_t> clean = b.Done();

        struct Case {
            const char* name;
            int flips;     // random bits flipped
            bool restart;  // a restart marker placed inside the data
            bool cut;      // the data ends early
        } const cases[] = {
            {"clean", 0, false, false},         {"flipped bits", 40, false, false}, {"many flips", 400, false, false},
            {"restart inside", 0, true, false}, {"cut short", 0, false, true},      {"all", 60, true, true},
        };
        for (const Case& c : cases) {
            std::vector<uint8_t> data = clean;
            for (int i = 0; i < c.flips; ++i)
                data[next(static_cast<uint32_t>(data.size() - 2))] ^= static_cast<uint8_t>(1u << next(8));
            if (c.restart) {
                const size_t at = data.size() / 3;
                data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), {0xFF, 0xD0});
            }
            if (c.cut)
                data.resize(data.size() * 2 / 3);
            // Sequential, then the same bits read as progressive AC scans
            // (first and refining), whose symbols go through the same
            // lookahead.
            RavBHJScanHeader scans[3];
            scans[1].Ss = scans[2].Ss = 1;
            scans[1].Al = 1;
            scans[2].Ah = 1;
            for (int scan = 0; scan < 3; ++scan)
                for (bool windowed : {false, true}) {
                    const auto fast = DecodeAll(data, windowed, scans[scan], dcFast, acFast, 2100);
                    const auto plain = DecodeAll(data, windowed, scans[scan], dcPlain, acPlain, 2100);
                    ASSERT_EQ(fast.size(), plain.size()) << c.name;
                    int errors = 0;
                    for (size_t i = 0; i < fast.size(); ++i)
                        errors += fast[i].code != 0;
                    EXPECT_TRUE(errors > 0 || c.flips == 0) << c.name;  // damage shows
                    for (size_t i = 0; i < fast.size(); ++i)
                        ASSERT_TRUE(fast[i] == plain[i])
                            << c.name << (windowed ? " windowed" : "") << ", scan " << scan << ", block " << i;
                }
        }
    }
}

TEST(RavBHJHuffmanDecoder, ZigzagNonzeroMaskVectorMatchesPlain)
{
    uint64_t seed = 99;
    auto next = [&seed](uint32_t n) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>((seed >> 33) % n);
    };
    // Values that saturate when packed to bytes must still count as nonzero.
    const int16_t values[] = {1, -1, 255, 256, -256, 0x100, 0x7F00, -32768, 32767, 0x0080};
    for (int round = 0; round < 400; ++round) {
        int16_t block[64] = {};
        const uint32_t density = next(5);  // 0 of 4 .. 4 of 4
        uint64_t expected = 0;
        for (int k = 0; k < 64; ++k)
            if (next(4) < density) {
                block[kRavBHJZigzag[k]] = values[next(static_cast<uint32_t>(std::size(values)))];
                expected |= uint64_t{1} << k;
            }
        EXPECT_EQ(RavBHJZigzagNonzero(block, false), expected) << round;
        EXPECT_EQ(RavBHJZigzagNonzero(block, true), expected) << round;
    }
}

namespace {

// AC refinement as the standard states it, one position at a time, through
// the reader's own reads: the reference for the decoder's mask-driven one.
void RefineByPosition(RavBHJReadBitBuffer& br, const RavBHJHuffmanTable& ac, const RavBHJScanHeader& h,
                      int32_t& eobRun, int16_t* block)
{
    const int32_t p1 = 1 << h.Al, m1 = -p1;
    auto refine = [&](int16_t& c) {
        if (br.GetBits(1) && (c & p1) == 0)
            c = static_cast<int16_t>(c + (c >= 0 ? p1 : m1));
    };
    int k = h.Ss;
    if (eobRun <= 0) {
        for (; k <= h.Se; ++k) {
            const int sym = br.DecodeSymbol(ac);
            int r = sym >> 4;
            int32_t value = 0;
            if (sym & 15) {
                value = br.GetBits(1) ? p1 : m1;
            } else if (r != 15) {
                eobRun = (1 << r) + static_cast<int32_t>(br.GetBits(r));
                break;
            }
            for (; k <= h.Se; ++k) {
                int16_t& c = block[kRavBHJZigzag[k]];
                if (c != 0)
                    refine(c);
                else if (--r < 0)
                    break;
            }
            if (value)
                block[kRavBHJZigzag[k]] = static_cast<int16_t>(value);
        }
    }
    if (eobRun > 0) {
        for (; k <= h.Se; ++k)
            if (block[kRavBHJZigzag[k]] != 0)
                refine(block[kRavBHJZigzag[k]]);
        --eobRun;
    }
}

// A first AC scan as the standard states it, through the reader's own reads.
void FirstByPosition(RavBHJReadBitBuffer& br, const RavBHJHuffmanTable& ac, const RavBHJScanHeader& h,
                     int32_t& eobRun, int16_t* block)
{
    if (eobRun-- > 0)
        return;
    for (int k = h.Ss; k <= h.Se; ++k) {
        const int sym = br.DecodeSymbol(ac);
        const int r = sym >> 4, s = sym & 15;
        if (s) {
            k += r;
            block[kRavBHJZigzag[k]] = static_cast<int16_t>(RavBHJExtend(br.GetBits(s), s) * (1 << h.Al));
        } else if (r == 15) {
            k += 15;
        } else {
            if (r)
                eobRun = (1 << r) + static_cast<int32_t>(br.GetBits(r)) - 1;
            return;
        }
    }
    eobRun = 0;
}

}  // namespace

// Progressive AC scans over blocks with a history (coefficients already
// nonzero in and around the band): the decoder gives what the
// position-by-position rule gives, block for block and error for error,
// over damaged data, markers inside it, its end, and bands from one
// position to all 63, first scans and refinement scans.
TEST(RavBHJHuffmanDecoder, ProgressiveAcScansMatchThePositionByPositionRule)
{
    uint64_t seed = 777;
    auto next = [&seed](uint32_t n) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>((seed >> 33) % n);
    };
    const RavBHJHuffmanTable acFast = LongAcTable(true, true), acPlain = LongAcTable(true, false);
    const Codes codes(acPlain);
    // Mostly symbols as a refinement scan codes them (a run with one new
    // coefficient, ZRL, end-of-band runs), some of any size; each followed
    // by a few random bits (magnitude, sign and correction bits).
    std::vector<int> symbols;
    for (int sym : codes.symbols)
        if ((sym & 15) <= 1)
            symbols.push_back(sym);
    Bits b;
    for (int i = 0; i < 6000; ++i) {
        const int sym = next(4) ? symbols[next(static_cast<uint32_t>(symbols.size()))]
                                : codes.symbols[next(static_cast<uint32_t>(codes.symbols.size()))];
        b.Put(codes.code[sym], codes.length[sym]);
        const int extra = static_cast<int>(next(9));
        b.Put(next(1u << extra), extra);
    }
    const std::vector<uint8_t> clean = b.Done();

    struct Band {
        int Ss, Se, Al;
    } const bands[] = {{1, 63, 0}, {1, 63, 3}, {1, 5, 1}, {6, 63, 0}, {63, 63, 0}, {7, 7, 13}};
    struct Damage {
        const char* name;
        int flips;
        bool restart, cut;
    } const damages[] = {{"clean", 0, false, false}, {"flipped", 60, false, false}, {"restart inside", 0, true, false},
                         {"cut short", 0, false, true}, {"all", 60, true, true}};
    for (const Damage& d : damages) {
        std::vector<uint8_t> data = clean;
        for (int i = 0; i < d.flips; ++i)
            data[next(static_cast<uint32_t>(data.size() - 2))] ^= static_cast<uint8_t>(1u << next(8));
        if (d.restart)
            data.insert(data.begin() + static_cast<std::ptrdiff_t>(data.size() / 3), {0xFF, 0xD0});
        if (d.cut)
            data.resize(data.size() * 2 / 3);
        for (const Band& band : bands)
            for (int variant = 0; variant < 3; ++variant) {
                const bool refine = variant > 0, simd = variant == 2;
                RavBHJScanHeader h;
                h.Ss = band.Ss;
                h.Se = band.Se;
                h.Ah = refine ? band.Al + 1 : 0;
                h.Al = band.Al;
                RavBHJMemorySource memA(data.data(), data.size()), memB(data.data(), data.size());
                RavBHJReadBuffer bufA(&memA), bufB(&memB);
                RavBHJReadBitBuffer brA(&bufA), brB(&bufB);
                RavBHJHuffmanDecoder dec;
                const bool wasPlain = RavZForcePlainSIMD(!simd);
                dec.Begin(&brA, &h, nullptr, &acFast, false);
                RavZForcePlainSIMD(wasPlain);
                ASSERT_EQ(dec.simd, simd);
                int32_t eobRun = 0;
                uint64_t historySeed = 5;
                int decoded = 0;
                for (int blk = 0; blk < 3000 && !(brA.Ended() && brA.Count() == 0); ++blk) {
                    // The same history for both: nonzero coefficients (of
                    // the earlier scans' precision, either sign) at a density
                    // that varies from block to block, in and beyond the band.
                    int16_t mine[64] = {}, theirs[64];
                    historySeed = historySeed * 6364136223846793005ull + 1;
                    const uint32_t density = static_cast<uint32_t>(historySeed >> 60);  // 0..15 of 16
                    uint64_t bits = historySeed;
                    for (int k = 0; k < 64; ++k) {
                        bits = bits * 6364136223846793005ull + 1442695040888963407ull;
                        if (((bits >> 40) & 15) < density) {
                            const int32_t mag = static_cast<int32_t>((bits >> 20) & 7) + 1;
                            const int32_t v = (mag << (band.Al + 1)) * ((bits >> 50) & 1 ? -1 : 1);
                            mine[kRavBHJZigzag[k]] = static_cast<int16_t>(v);
                        }
                    }
                    std::copy(std::begin(mine), std::end(mine), theirs);
                    int codeA = 0, codeB = 0;
                    try {
                        dec.DecodeBlock(mine);
                    } catch (const RavBHError& e) {
                        codeA = e.Kind() * 100000 + e.Code();
                    }
                    try {
                        if (refine)
                            RefineByPosition(brB, acPlain, h, eobRun, theirs);
                        else
                            FirstByPosition(brB, acPlain, h, eobRun, theirs);
                    } catch (const RavBHError& e) {
                        codeB = e.Kind() * 100000 + e.Code();
                    }
                    ASSERT_EQ(codeA, codeB) << d.name << " band " << band.Ss << ".." << band.Se << " variant "
                                            << variant << " block " << blk;
                    ASSERT_TRUE(std::equal(std::begin(mine), std::end(mine), std::begin(theirs)))
                        << d.name << " band " << band.Ss << ".." << band.Se << " block " << blk;
                    ASSERT_EQ(dec.eobRun, eobRun) << d.name << " block " << blk;
                    decoded += codeA == 0;
                    if (codeA) {
                        for (RavBHJReadBitBuffer* br : {&brA, &brB}) {
                            if (codeA / 100000 == RavBHJXMARKER) {  // a restart: start over after it
                                br->Reset();
                                br->Source()->pendingMarker = 0;
                            } else {
                                br->Drop(1);
                            }
                        }
                        dec.Restart();
                        eobRun = 0;
                    }
                }
                EXPECT_GT(decoded, 500) << d.name << " band " << band.Ss << ".." << band.Se;
            }
    }
}
