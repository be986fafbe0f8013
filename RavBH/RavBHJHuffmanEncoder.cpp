/*
 * Codes blocks of quantised coefficients as Huffman symbols and makes the tables for them. The
 * collector and the encoder both run CodeBlock, one into a CountSink, the other into an EmitSink;
 * the counts are what RavBHJBuildFittedTable turns into a table and RavBHJBuildCodeTables into
 * codes. What carries over between blocks lives in RavBHJCodingState, so both passes decide alike
 * when given the same blocks, scan and eobLimit. Setup comes first, and FlushEOBRun must follow
 * the last block, or a pending run is lost.
 */
#include "RavBH/RavBHJHuffmanEncoder.h"

#include "RavBH/RavBHJHuffmanDecoder.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// A block adds at most 63 correction bits, so a run kept at 1000 - 63 = 937 or fewer leaves room
// for one more block in the buffer.
constexpr int kCorrFlushAbove = RavBHJHuffmanEncoder::kCorrectionBits - 63;

inline int Category(uint32_t magnitude) { return magnitude ? 32 - __builtin_clz(magnitude) : 0; }

// Category and bits of a signed value: the low n bits of v, minus one when
// negative.
inline int ValueBits(int32_t v, uint32_t* bits)
{
    // sign is 0 or -1, so this negates negative values only. For v = -5, n is 3 and -5 - 1 = -6
    // has the low bits 010, which RavBHJExtend turns back into 2 - 7 = -5.
    const int32_t sign = v >> 31;
    const int n = Category(static_cast<uint32_t>((v ^ sign) - sign));
    *bits = static_cast<uint32_t>(v + sign) & ((n < 32 ? (1u << n) : 0u) - 1u);
    return n;
}

// Output of the coding pass: codes from the table into the bit writer.
struct EmitSink {
    RavBHJBitWriter* w;
    const RavBHJCodeTable* t;
    uint8_t* corr;
    bool missing;

    void Symbol(int index)
    {
        const int len = t->length[index];
        missing |= len == 0;
        w->PutBits(t->code[index], len);
    }
    void SymbolBits(int index, uint32_t bits, int n)
    {
        const int len = t->length[index];
        missing |= len == 0;
        w->PutBits((t->code[index] << n) | bits, len + n);
    }
    void Dc(int s) { Symbol(s); }
    void DcBits(int s, uint32_t bits, int n) { SymbolBits(s, bits, n); }
    void Ac(int s) { Symbol(256 + s); }
    void AcBits(int s, uint32_t bits, int n) { SymbolBits(256 + s, bits, n); }
    void Bits(uint32_t v, int n) { w->PutBits(v, n); }
    void StoreCorr(int index, uint32_t bit) { corr[index] = static_cast<uint8_t>(bit); }
    void EmitCorr(int from, int count)
    {
        for (int i = 0; i < count; ++i)
            w->PutBits(corr[from + i], 1);
    }
};

// Output of the statistics pass: symbol counts.
struct CountSink {
    int64_t* dc;
    int64_t* ac;

    void Dc(int s) { ++dc[s]; }
    void DcBits(int s, uint32_t, int) { ++dc[s]; }
    void Ac(int s) { ++ac[s]; }
    void AcBits(int s, uint32_t, int) { ++ac[s]; }
    void Bits(uint32_t, int) {}
    // No bits are kept here, but the coding procedures still advance corrCount, so runs are
    // flushed at the same blocks as in the coding pass.
    void StoreCorr(int, uint32_t) {}
    void EmitCorr(int, int) {}
};

// Ends the pending run of blocks. The symbol gives the run's power of two and the extra bits the
// rest: eobRun 5 has n = 2, so symbol 0x20 is followed by the bits 01 (4 + 1). The buffered
// correction bits must come after them. Without a pending run nothing is written.
template <class S>
void FlushRun(S& s, RavBHJCodingState& st)
{
    if (st.eobRun <= 0)
        return;
    const int n = Category(static_cast<uint32_t>(st.eobRun)) - 1;
    if (n > 0)
        s.AcBits(n << 4, static_cast<uint32_t>(st.eobRun) & ((1u << n) - 1), n);
    else
        s.Ac(0);
    s.EmitCorr(0, st.corrCount);
    st.eobRun = 0;
    st.corrCount = 0;
}

template <class S>
inline void CodeDC(S& s, int32_t diff)
{
    // The difference wraps to 16 bits, the width of the decoder's predictor: 40000 becomes -25536.
    // Only -32768 reaches category 16.
    const int16_t d = static_cast<int16_t>(diff);
    uint32_t bits;
    const int n = ValueBits(d, &bits);
    if (n >= 16)
        s.Dc(n);
    else
        s.DcBits(n, bits, n);
}

template <class S>
void CodeSequential(S& s, RavBHJCodingState& st, const int16_t* block)
{
    CodeDC(s, static_cast<int32_t>(block[0]) - st.lastDC);
    st.lastDC = block[0];
    int16_t zz[64];
    uint64_t mask = 0;
    for (int k = 1; k < 64; ++k) {
        const int16_t v = block[kRavBHJZigzag[k]];
        zz[k] = v;
        mask |= uint64_t{v != 0} << k;
    }
    // last starts at the DC position. With nonzero values at 1 and 20 the second run is 20 - 1 - 1
    // = 18: one 0xF0 takes 16 zeros and the symbol carries the other 2.
    int last = 0;
    while (mask) {
        const int k = __builtin_ctzll(mask);
        mask &= mask - 1;
        int run = k - last - 1;
        while (run >= 16) {
            s.Ac(0xF0);
            run -= 16;
        }
        uint32_t bits;
        const int n = ValueBits(zz[k], &bits);
        s.AcBits((run << 4) | n, bits, n);
        last = k;
    }
    if (last < 63)
        s.Ac(0x00);
}

template <class S>
void CodeDCFirst(S& s, RavBHJCodingState& st, const int16_t* block, int al)
{
    // The predictor is kept in shifted units too. This shift rounds down, so -5 with Al = 1 gives
    // -3, while the AC procedures shift the magnitude and get -2.
    const int32_t value = static_cast<int32_t>(block[0]) >> al;
    CodeDC(s, value - st.lastDC);
    st.lastDC = value;
}

template <class S>
void CodeACFirst(S& s, RavBHJCodingState& st, const int16_t* block, const RavBHJScanRecord& scan, int32_t limit)
{
    int run = 0;
    for (int k = scan.Ss; k <= scan.Se; ++k) {
        const int32_t v = block[kRavBHJZigzag[k]];
        if (v == 0) {
            ++run;
            continue;
        }
        FlushRun(s, st);
        while (run >= 16) {
            s.Ac(0xF0);
            run -= 16;
        }
        const uint32_t magnitude = static_cast<uint32_t>(v < 0 ? -v : v) >> scan.Al;
        if (magnitude == 0) {
            ++run;
            continue;
        }
        const int n = Category(magnitude);
        const uint32_t bits = (v < 0 ? ~magnitude : magnitude) & ((1u << n) - 1);
        s.AcBits((run << 4) | n, bits, n);
        run = 0;
    }
    // Trailing zeros only lengthen the run, which a later coefficient, the limit or FlushEOBRun
    // writes. A block coded right up to Se adds nothing.
    if (run > 0) {
        if (++st.eobRun >= limit)
            FlushRun(s, st);
    }
}

// Sends one more bit of precision for the band. A shifted magnitude of 0 extends the zero run, 1
// is newly nonzero and gets a symbol with its sign, and above 1 was nonzero before, so just its
// low bit is sent. Such correction bits wait in the buffer, because they must follow the next
// symbol.
template <class S>
void CodeACRefine(S& s, RavBHJCodingState& st, const int16_t* block, const RavBHJScanRecord& scan, int32_t limit)
{
    int32_t magnitude[64];
    int eob = -1;  // last position whose shifted magnitude is 1
    for (int k = scan.Ss; k <= scan.Se; ++k) {
        const int32_t v = block[kRavBHJZigzag[k]];
        magnitude[k] = (v < 0 ? -v : v) >> scan.Al;
        if (magnitude[k] == 1)
            eob = k;
    }
    int run = 0;
    // FlushRun writes just the corrCount bits of earlier blocks; this block's br bits are then
    // sent from brStart, and both restart at 0.
    int brStart = st.corrCount;  // this block's bits follow the run's bits
    int br = 0;
    for (int k = scan.Ss; k <= scan.Se; ++k) {
        const int32_t m = magnitude[k];
        if (m == 0) {
            ++run;
            continue;
        }
        // Beyond eob the end-of-band run covers the zeros. The test precedes storing a correction
        // bit, so that bits met after the sixteenth zero follow the next symbol, not this one.
        while (run > 15 && k <= eob) {
            FlushRun(s, st);
            s.Ac(0xF0);
            s.EmitCorr(brStart, br);
            brStart = 0;
            br = 0;
            run -= 16;
        }
        if (m > 1) {
            s.StoreCorr(brStart + br, static_cast<uint32_t>(m & 1));
            ++br;
            continue;
        }
        FlushRun(s, st);
        s.AcBits((run << 4) | 1, block[kRavBHJZigzag[k]] > 0 ? 1u : 0u, 1);
        s.EmitCorr(brStart, br);
        brStart = 0;
        br = 0;
        run = 0;
    }
    if (run > 0 || br > 0) {
        ++st.eobRun;
        st.corrCount = brStart + br;
        if (st.eobRun >= limit || st.corrCount > kCorrFlushAbove)
            FlushRun(s, st);
    }
}

template <class S>
void CodeBlock(S& s, RavBHJCodingState& st, RavBHJCodingProcedure p, const RavBHJScanRecord& scan, int32_t limit,
               const int16_t* block)
{
    switch (p) {
    case RavBHJCodingProcedure::Sequential:
        CodeSequential(s, st, block);
        break;
    case RavBHJCodingProcedure::DCFirst:
        CodeDCFirst(s, st, block, scan.Al);
        break;
    case RavBHJCodingProcedure::DCRefine:
        s.Bits(static_cast<uint32_t>(block[0] >> scan.Al) & 1u, 1);
        break;
    case RavBHJCodingProcedure::ACFirst:
        CodeACFirst(s, st, block, scan, limit);
        break;
    case RavBHJCodingProcedure::ACRefine:
        CodeACRefine(s, st, block, scan, limit);
        break;
    }
}

}  // namespace

RavBHJCodingProcedure RavBHJSelectProcedure(const RavBHJScanRecord& scan)
{
    if (scan.Ss == 0 && scan.Se == 63)
        return RavBHJCodingProcedure::Sequential;
    if (scan.Ss == 0)
        return scan.Ah == 0 ? RavBHJCodingProcedure::DCFirst : RavBHJCodingProcedure::DCRefine;
    return scan.Ah == 0 ? RavBHJCodingProcedure::ACFirst : RavBHJCodingProcedure::ACRefine;
}

bool RavBHJBuildCodeTables(const RavBHJEncodeHuffmanTable* dc, const RavBHJEncodeHuffmanTable* ac,
                           RavBHJCodeTable* out)
{
    bool ok = true;
    auto build = [&](const RavBHJEncodeHuffmanTable* t, int base) {
        std::memset(out->length + base, 0, 256);
        std::memset(out->code + base, 0, 256 * sizeof(uint32_t));
        if (!t)
            return;
        // Canonical numbering: two codes of length 2 and one of length 3 give 00, 01 and, after
        // doubling 2 to 4, 100.
        uint32_t code = 0;
        int index = 0;
        for (int len = 1; len <= 16; ++len) {
            for (int i = 0; i < t->counts[len - 1]; ++i) {
                if (index >= 256 || index >= t->valueCount || code >= (1u << len)) {
                    ok = false;
                    return;
                }
                const uint8_t symbol = t->values[index++];
                out->code[base + symbol] = code++;
                out->length[base + symbol] = static_cast<uint8_t>(len);
            }
            code <<= 1;
        }
    };
    build(dc, 0);
    build(ac, 256);
    return ok;
}

bool RavBHJBuildOptimalTable(const int64_t* frequencies, RavBHJEncodeHuffmanTable* table)
{
    int64_t freq[257];
    std::copy_n(frequencies, 257, freq);
    freq[256] = 1;  // reserved: no code of all 1-bits
    int32_t codesize[257] = {};
    int32_t others[257];
    std::fill_n(others, 257, -1);
    for (;;) {
        // The least frequent non-zero symbol (the larger number among ties),
        // then the next one.
        int v1 = -1, v2 = -1;
        int64_t f1 = INT64_MAX, f2 = INT64_MAX;
        for (int i = 0; i < 257; ++i)
            if (freq[i] && freq[i] <= f1) {
                f1 = freq[i];
                v1 = i;
            }
        for (int i = 0; i < 257; ++i)
            if (freq[i] && freq[i] <= f2 && i != v1) {
                f2 = freq[i];
                v2 = i;
            }
        if (v2 < 0)
            break;
        // Joins two groups under v1. others chains a group's members, and each member's code grows
        // by one bit; v2 drops out with frequency 0.
        freq[v1] += freq[v2];
        freq[v2] = 0;
        for (++codesize[v1]; others[v1] >= 0;)
            ++codesize[v1 = others[v1]];
        others[v1] = v2;
        for (++codesize[v2]; others[v2] >= 0;)
            ++codesize[v2 = others[v2]];
    }
    int32_t bits[33] = {};
    for (int i = 0; i < 257; ++i)
        if (codesize[i]) {
            if (codesize[i] > 32)
                return false;
            ++bits[codesize[i]];
        }
    // Fold lengths above 16 (two codes of length i become one of i - 1 and
    // lengthen a shorter one).
    for (int i = 32; i > 16; --i)
        while (bits[i] > 0) {
            // Two codes of length 17, none of 16 and one of 15 become three codes of length 16,
            // which fill the same code space.
            int j = i - 2;
            while (bits[j] == 0)
                --j;
            bits[i] -= 2;
            bits[i - 1] += 1;
            bits[j + 1] += 2;
            bits[j] -= 1;
        }
    int i = 16;
    while (i > 0 && bits[i] == 0)
        --i;
    // Taking it from the longest length frees the code of all 1-bits. If no symbol has a
    // frequency, the table comes out empty.
    if (i > 0)
        --bits[i];  // the reserved code
    RavBHJEncodeHuffmanTable t;
    for (int len = 1; len <= 16; ++len)
        t.counts[len - 1] = static_cast<uint8_t>(bits[len]);
    // Symbols go by their lengths before folding, hence the loop to 32; their order still fits the
    // folded counts.
    int n = 0;
    for (int len = 1; len <= 32; ++len)
        for (int s = 0; s < 256; ++s)
            if (codesize[s] == len)
                t.values[n++] = static_cast<uint8_t>(s);
    t.valueCount = n;
    *table = t;
    return true;
}

void RavBHJBuildFittedTable(const int64_t* frequencies, RavBHJEncodeHuffmanTable* table)
{
    int64_t freq[257];
    std::copy_n(frequencies, 257, freq);
    // Halving flattens the spread that causes long codes. It ends because nonzero values sink to
    // 1, and 257 equal frequencies need at most 9 bits.
    while (!RavBHJBuildOptimalTable(freq, table))
        for (int64_t& f : freq)
            if (f > 0)
                f = std::max<int64_t>(1, f / 2);
}

bool RavBHJHuffmanEncoder::Setup(RavBHJBitWriter* writer, const RavBHJCodeTable* table,
                                 const RavBHJScanRecord& scan, int32_t eobLimit)
{
    m_writer = writer;
    m_table = table;
    m_scan = scan;
    m_procedure = RavBHJSelectProcedure(scan);
    m_eobLimit = eobLimit < 1 ? 1 : eobLimit;
    m_missing = false;
    state = RavBHJCodingState{};
    // The buffer is made for the first AC refinement scan and kept for later ones.
    if (m_procedure == RavBHJCodingProcedure::ACRefine && !m_corr) {
        m_corr.reset(new (std::nothrow) uint8_t[kCorrectionBits]);
        if (!m_corr)
            return false;
    }
    return true;
}

void RavBHJHuffmanEncoder::EncodeBlock(const int16_t* block)
{
    EmitSink s{m_writer, m_table, m_corr.get(), false};
    CodeBlock(s, state, m_procedure, m_scan, m_eobLimit, block);
    m_missing |= s.missing;
}

void RavBHJHuffmanEncoder::EncodeValue(int32_t value)
{
    EmitSink s{m_writer, m_table, m_corr.get(), false};
    CodeDC(s, value);
    m_missing |= s.missing;
}

void RavBHJHuffmanEncoder::FlushEOBRun()
{
    EmitSink s{m_writer, m_table, m_corr.get(), false};
    FlushRun(s, state);
    m_missing |= s.missing;
}

void RavBHJHuffmanCollector::Setup(const RavBHJScanRecord& scan, int32_t eobLimit)
{
    m_scan = scan;
    m_procedure = RavBHJSelectProcedure(scan);
    m_eobLimit = eobLimit < 1 ? 1 : eobLimit;
    std::fill_n(dc, 257, 0);
    std::fill_n(ac, 257, 0);
}

// The state comes from the caller so that several components can add to one set of counts, each
// with its own predictor and run.
void RavBHJHuffmanCollector::CountBlock(RavBHJCodingState& state, const int16_t* block)
{
    CountSink s{dc, ac};
    CodeBlock(s, state, m_procedure, m_scan, m_eobLimit, block);
}

void RavBHJHuffmanCollector::FlushEOBRun(RavBHJCodingState& state)
{
    CountSink s{dc, ac};
    FlushRun(s, state);
}
