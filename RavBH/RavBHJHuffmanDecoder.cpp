#include "RavBH/RavBHJHuffmanDecoder.h"

#include "RavZ/foundation/RavZSemaphoreXSpin.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// For each nibble of a natural-order mask (16 nibbles of 4 positions) and
// each of its 16 values: the zigzag-order bits of the positions it holds.
struct NibbleToZigzag {
    uint64_t bits[16][16];
};

constexpr NibbleToZigzag MakeNibbleToZigzag()
{
    NibbleToZigzag t{};
    int zigzagOf[64] = {};
    for (int k = 0; k < 64; ++k)
        zigzagOf[kRavBHJZigzag[k]] = k;
    for (int n = 0; n < 16; ++n)
        for (int v = 0; v < 16; ++v)
            for (int b = 0; b < 4; ++b)
                if ((v >> b) & 1)
                    t.bits[n][v] |= uint64_t{1} << zigzagOf[4 * n + b];
    return t;
}

alignas(64) constexpr NibbleToZigzag kNibbleToZigzag = MakeNibbleToZigzag();

// Processors whose bit-deposit instruction takes a few cycles (on some it is
// microcoded and far slower than the loop it would replace).
bool FastBitDeposit()
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool fast = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("bmi2") && __builtin_cpu_is("intel");
    }();
    return fast;
#else
    return false;
#endif
}

// The lowest set bit of mask after its lowest n set bits (0 when it has n
// or fewer).
template <bool kDeposit>
inline uint64_t NthSetBit(uint64_t mask, int n)
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if constexpr (kDeposit) {
        // Deposits a single bit at the n-th set position of mask.
        uint64_t out;
        __asm__("pdep %2, %1, %0" : "=r"(out) : "r"(uint64_t{1} << n), "r"(mask));
        return out;
    }
#endif
    for (; n > 0 && mask; --n)
        mask &= mask - 1;
    return mask & (~mask + 1);
}

}  // namespace

uint64_t RavBHJZigzagNonzero(const int16_t* block, bool simd)
{
#if defined(__SSE2__)
    if (simd) {
        // Natural-order mask: two rows of words packed to bytes (saturation
        // keeps a nonzero word nonzero), compared with zero, their sign bits
        // gathered; then each nibble turned to zigzag positions by table.
        const __m128i zero = _mm_setzero_si128();
        uint64_t natural = 0;
        for (int i = 0; i < 4; ++i) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i + 8));
            const int zeros = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_packs_epi16(a, b), zero));
            natural |= static_cast<uint64_t>(static_cast<uint32_t>(~zeros) & 0xFFFFu) << (16 * i);
        }
        uint64_t mask = 0;
        for (int n = 0; n < 16; ++n)
            mask |= kNibbleToZigzag.bits[n][(natural >> (4 * n)) & 15];
        return mask;
    }
#endif
    uint64_t mask = 0;
    for (int k = 0; k < 64; ++k)
        mask |= static_cast<uint64_t>(block[kRavBHJZigzag[k]] != 0) << k;
    return mask;
}

void RavBHJHuffmanDecoder::Begin(RavBHJReadBitBuffer* reader, const RavBHJScanHeader* scanHeader,
                                 const RavBHJHuffmanTable* dc, const RavBHJHuffmanTable* ac, bool dcOnly)
{
    bitReader = reader;
    scan = scanHeader;
    dcTable = dc;
    acTable = ac;
    Restart();
    simd = RavZSemaphoreXUseSSE2();
    if (scanHeader->Ss <= scanHeader->Se && scanHeader->Se <= 63)
        band = (~uint64_t{0} >> (63 - scanHeader->Se)) & (~uint64_t{0} << scanHeader->Ss);
    else
        band = 0;
    const bool needsDC = scan->Ss == 0 && !(scan->Se != 63 && scan->Ah != 0);
    const bool needsAC = scan->Se != 0 || scan->Ss != 0;
    if ((needsDC && (!dc || !dc->IsBuilt())) || (needsAC && (!ac || !ac->IsBuilt())))
        RavBHError::Error(kRavBHCodeBadTable);
    if (scan->Ss == 0 && scan->Se == 63)
        decodeBlock = dcOnly ? &RavBHJHuffmanDecoder::DecodeSequentialDCOnly : &RavBHJHuffmanDecoder::DecodeSequential;
    else if (scan->Ss == 0)
        decodeBlock = scan->Ah == 0 ? &RavBHJHuffmanDecoder::DecodeDCFirst : &RavBHJHuffmanDecoder::DecodeDCRefine;
    else
        decodeBlock = scan->Ah == 0                    ? &RavBHJHuffmanDecoder::DecodeACFirst
                      : simd && FastBitDeposit() ? &RavBHJHuffmanDecoder::DecodeACRefineDeposit
                                                 : &RavBHJHuffmanDecoder::DecodeACRefine;
}

int32_t RavBHJHuffmanDecoder::DecodeDCDifference(bool combined)
{
    RavBHJReadBitBuffer& br = *bitReader;
    const RavBHJHuffmanTable& t = *dcTable;
    if (br.Count() < t.maxLength)
        br.Fill();
    const uint32_t peek = br.Peek(t.maxLength);
    const uint32_t e = t.lookup[peek];
    if (!e)
        RavBHError::Problem(kRavBHCodeBadData);
    const int len = static_cast<int>(e >> 8);
    const int s = static_cast<int>(e & 0xFF);
    if (s == 0) {
        br.Drop(len);
        return 0;
    }
    if (s > 15)
        RavBHError::Problem(kRavBHCodeBadData);
    if (combined && t.extraMask[s]) {
        const uint32_t v = (peek >> (t.maxLength - len - s)) & static_cast<uint32_t>(t.extraMask[s]);
        br.Drop(len + s);
        return RavBHJExtend(v, s);
    }
    br.Drop(len);
    return RavBHJExtend(br.GetBits(s), s);
}

bool RavBHJHuffmanDecoder::Hold32(RavBHJReadBitBuffer& br, uint64_t& bits, int& count)
{
    if (count >= 32) [[likely]]
        return true;
    if (RavBHJReadBitBuffer::FillFast(bits, count, *br.m_source))
        return true;
    br.m_bits = bits;
    br.m_count = count;
    br.Fill();
    bits = br.m_bits;
    count = br.m_count;
    return count >= 32 && !br.m_marker && !br.m_ended;
}

void RavBHJHuffmanDecoder::DecodeSequential(int16_t* block)
{
    RavBHJReadBitBuffer& br = *bitReader;
    const uint32_t* const dcFast = dcTable->fast;
    const uint32_t* const acFast = acTable->fast;
    if (!dcFast || !acFast || br.m_marker || br.m_ended) {
        DecodeSequentialPlain(block);
        return;
    }
    constexpr int kBits = RavBHJHuffmanTable::kFastBits;
    constexpr uint32_t kValue = RavBHJHuffmanTable::kFastValue;
    uint64_t bits = br.m_bits;
    int count = br.m_count;
    // The shared reader gets the bits back before a slower path or an error.
    auto put = [&] {
        br.m_bits = bits;
        br.m_count = count;
    };
    if (!Hold32(br, bits, count)) {
        DecodeSequentialPlain(block);
        return;
    }
    int32_t diff;
    const uint32_t d = dcFast[bits >> (64 - kBits)];
    if (d & kValue) {
        const int n = static_cast<int>(d & 0x7F);
        bits <<= n;
        count -= n;
        diff = static_cast<int16_t>(d >> 16);
    } else {
        put();  // 32 bits held: it neither refills nor meets a marker
        diff = DecodeDCDifference(true);
        bits = br.m_bits;
        count = br.m_count;
    }
    dcPredictor = static_cast<int16_t>(static_cast<uint16_t>(dcPredictor + diff));
    block[0] = dcPredictor;

    const uint16_t* const lookup = acTable->lookup;
    const int maxLength = acTable->maxLength;
    for (int k = 1; k < 64; ++k) {
        if (!Hold32(br, bits, count)) {
            DecodeACPlain(block, k);
            return;
        }
        const uint32_t e = acFast[bits >> (64 - kBits)];
        if (e & kValue) [[likely]] {
            // Code and magnitude in one step.
            const int n = static_cast<int>(e & 0x7F);
            bits <<= n;
            count -= n;
            k += static_cast<int>((e >> 12) & 15);
            if (k >= 64) [[unlikely]] {
                put();
                RavBHError::Problem(kRavBHCodeBadData);
            }
            block[kRavBHJZigzag[k]] = static_cast<int16_t>(e >> 16);
            continue;
        }
        int len;
        int sym;
        if (e) {
            len = static_cast<int>(e & 0x7F);
            sym = static_cast<int>((e >> 8) & 0xFF);
        } else {
            const uint32_t full = lookup[bits >> (64 - maxLength)];
            if (!full) {
                put();
                RavBHError::Problem(kRavBHCodeBadData);
            }
            len = static_cast<int>(full >> 8);
            sym = static_cast<int>(full & 0xFF);
        }
        bits <<= len;
        count -= len;
        if (sym == 0)
            break;
        const int s = sym & 15;
        uint32_t v = 0;
        if (s) {
            v = static_cast<uint32_t>(bits >> (64 - s));
            bits <<= s;
            count -= s;
        }
        k += sym >> 4;
        if (k >= 64) {
            put();
            RavBHError::Problem(kRavBHCodeBadData);
        }
        if (s)
            block[kRavBHJZigzag[k]] = static_cast<int16_t>(RavBHJExtend(v, s));
    }
    put();
}

void RavBHJHuffmanDecoder::DecodeSequentialPlain(int16_t* block)
{
    dcPredictor = static_cast<int16_t>(static_cast<uint16_t>(dcPredictor + DecodeDCDifference(true)));
    block[0] = dcPredictor;
    DecodeACPlain(block, 1);
}

void RavBHJHuffmanDecoder::DecodeACPlain(int16_t* block, int k)
{
    // The bit state lives in a local copy for the block (so it can stay in
    // registers) and goes back to the shared reader when the block ends.
    struct WriteBack {
        RavBHJReadBitBuffer& shared;
        RavBHJReadBitBuffer local;
        ~WriteBack() { shared = local; }
    } state{*bitReader, *bitReader};
    RavBHJReadBitBuffer& br = state.local;
    const RavBHJHuffmanTable& ac = *acTable;
    const uint16_t* lookup = ac.lookup;
    const int maxLength = ac.maxLength;
    for (; k < 64; ++k) {
        int sym;
        int s;
        uint32_t bits = 0;
        if (br.Ensure32()) {
            // Fast path: the code and its magnitude bits (at most 31) are held.
            const uint32_t e = lookup[br.Peek(maxLength)];
            if (!e)
                RavBHError::Problem(kRavBHCodeBadData);
            br.DropHeld(static_cast<int>(e >> 8));
            sym = static_cast<int>(e & 0xFF);
            s = sym & 15;
            if (s) {
                bits = br.Peek(s);
                br.DropHeld(s);
            }
        } else {
            sym = br.DecodeSymbol(ac);
            s = sym & 15;
            if (s)
                bits = br.GetBits(s);
        }
        if (sym == 0)
            return;
        k += sym >> 4;
        if (k >= 64)
            RavBHError::Problem(kRavBHCodeBadData);
        if (s)
            block[kRavBHJZigzag[k]] = static_cast<int16_t>(RavBHJExtend(bits, s));
    }
}

void RavBHJHuffmanDecoder::DecodeSequentialDCOnly(int16_t* block)
{
    dcPredictor = static_cast<int16_t>(static_cast<uint16_t>(dcPredictor + DecodeDCDifference(false)));
    block[0] = dcPredictor;
    RavBHJReadBitBuffer& br = *bitReader;
    const RavBHJHuffmanTable& ac = *acTable;
    for (int k = 1; k < 64;) {
        const int sym = br.DecodeSymbol(ac);
        if (sym == 0)
            return;
        const int s = sym & 15;
        if (s) {
            if (br.Count() < s)
                br.Fill();
            br.Drop(s);
        }
        k += (sym >> 4) + 1;
    }
}

void RavBHJHuffmanDecoder::DecodeDCFirst(int16_t* block)
{
    dcPredictor = static_cast<int16_t>(static_cast<uint16_t>(dcPredictor + DecodeDCDifference(false)));
    block[0] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(static_cast<uint16_t>(dcPredictor))
                                                          << scan->Al));
}

void RavBHJHuffmanDecoder::DecodeDCRefine(int16_t* block)
{
    // The bit is set without a branch on it (it is as often 0 as 1).
    block[0] = static_cast<int16_t>(static_cast<uint16_t>(block[0]) | (bitReader->GetBits(1) << scan->Al));
}

void RavBHJHuffmanDecoder::DecodeACFirst(int16_t* block)
{
    if (eobRun-- > 0)
        return;
    RavBHJReadBitBuffer::Held br(*bitReader);
    const RavBHJHuffmanTable& ac = *acTable;
    const int se = scan->Se;
    const int32_t scale = 1 << scan->Al;
    for (int k = scan->Ss; k <= se; ++k) {
        int sym;
        int32_t value;
        if (br.DecodeValue(ac, sym, value)) {
            k += sym >> 4;
            block[kRavBHJZigzag[k]] = static_cast<int16_t>(value * scale);
            continue;
        }
        sym = br.DecodeSymbol(ac);
        const int r = sym >> 4;
        const int s = sym & 15;
        if (s) {
            k += r;
            block[kRavBHJZigzag[k]] = static_cast<int16_t>(RavBHJExtend(br.GetBits(s), s) * scale);
        } else if (r == 15) {
            k += 15;
        } else {
            if (r)
                eobRun = (1 << r) + static_cast<int32_t>(br.GetBits(r)) - 1;
            br.Put();
            return;
        }
    }
    eobRun = 0;
    br.Put();
}

namespace {

// A nonzero coefficient after its correction bit: the bit, when set and the
// coefficient lacks it, moves it one step p1 away from zero.  A zero
// coefficient (bit 0) stays zero.
inline int16_t Refined(int16_t coef, uint32_t bit, int32_t p1)
{
    const int32_t c = coef;
    const int32_t sign = c >> 31;  // 0 or -1
    const int32_t step = (p1 ^ sign) - sign;
    const int32_t apply = -static_cast<int32_t>(bit & static_cast<uint32_t>((c & p1) == 0));
    return static_cast<int16_t>(c + (step & apply));
}

}  // namespace

void RavBHJHuffmanDecoder::DecodeACRefine(int16_t* block)
{
    RefineAC<false>(block);
}

void RavBHJHuffmanDecoder::DecodeACRefineDeposit(int16_t* block)
{
    RefineAC<true>(block);
}

template <bool kDeposit>
void RavBHJHuffmanDecoder::RefineAC(int16_t* block)
{
    // The band's history as masks in zigzag order: the coefficients already
    // nonzero (each takes a correction bit when passed) and the zero ones
    // (what a run counts).  A run then finds its end and the correction bits
    // it passes by bit operations instead of a test per position.
    const uint64_t nonzero = RavBHJZigzagNonzero(block, simd) & band;
    const uint64_t zeros = ~nonzero & band;
    RavBHJReadBitBuffer::Held br(*bitReader);
    const RavBHJHuffmanTable& ac = *acTable;
    const int se = scan->Se;
    const int32_t p1 = 1 << scan->Al;
    const int32_t m1 = -p1;
    // Correction bits, in zigzag order, for the nonzero coefficients of pass;
    // each bit is applied without branching on it.
    auto correct = [&](uint64_t pass) {
        while (pass) {
            int16_t* coef = &block[kRavBHJZigzag[std::countr_zero(pass)]];
            pass &= pass - 1;
            *coef = Refined(*coef, br.GetBits(1), p1);
        }
    };
    int k = scan->Ss;
    if (eobRun <= 0) {
        while (k <= se) {
            const int sym = br.DecodeSymbol(ac);
            int r = sym >> 4;
            int32_t value = 0;
            if (sym & 15) {
                value = br.GetBits(1) ? p1 : m1;
            } else if (r != 15) {
                eobRun = 1 << r;
                if (r)
                    eobRun += static_cast<int32_t>(br.GetBits(r));
                break;
            }
            // The run passes r zero-history positions and ends at the next
            // one (past Se when the band has too few).
            const uint64_t from = ~uint64_t{0} << k;
            const uint64_t z = NthSetBit<kDeposit>(zeros & from, r);
            const int end = z ? std::countr_zero(z) : se + 1;
            correct(nonzero & from & (end >= 64 ? ~uint64_t{0} : (uint64_t{1} << end) - 1));
            if (value)
                block[kRavBHJZigzag[end]] = static_cast<int16_t>(value);
            k = end + 1;
        }
    }
    if (eobRun > 0) {
        // Only correction bits here, one for each coefficient already nonzero.
        if (k <= se)
            correct(nonzero & (~uint64_t{0} << k));
        --eobRun;
    }
    br.Put();
}
