#include "RavBH/RavBHJLossLessDecoder.h"

#include "RavBH/RavBHJHuffmanDecoder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace {

// One difference of a lossless scan: category code, then its magnitude bits
// (from the same lookahead when they fit).  Category 16 is 32768 with no bits
// unless the DNG rule asks for 16 bits.  Bits the data does not hold fail.
inline int32_t DecodeLosslessDifferenceSlow(RavBHJReadBitBuffer& br, const RavBHJHuffmanTable& t, bool dngRule)
{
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
    if (s > 16)
        RavBHError::Problem(kRavBHCodeBadData);
    if (t.extraMask[s]) {
        const uint32_t v = (peek >> (t.maxLength - len - s)) & static_cast<uint32_t>(t.extraMask[s]);
        br.Drop(len + s);
        return RavBHJExtend(v, s);
    }
    br.Drop(len);
    if (s == 16 && !dngRule)
        return 32768;
    return RavBHJExtend(br.GetBits(s), s);
}

__attribute__((always_inline)) inline int32_t DecodeLosslessDifference(RavBHJReadBitBuffer& br,
                                                                       const RavBHJHuffmanTable& t, bool dngRule)
{
    if (!br.Ensure32())
        return DecodeLosslessDifferenceSlow(br, t, dngRule);
    // At least 32 bits held: the code (up to 16) and its bits (up to 16) fit.
    const uint32_t e = t.lookup[br.Peek(t.maxLength)];
    if (!e)
        RavBHError::Problem(kRavBHCodeBadData);
    br.DropHeld(static_cast<int>(e >> 8));
    const int s = static_cast<int>(e & 0xFF);
    if (s == 0)
        return 0;
    if (s >= 16) {
        if (s > 16)
            RavBHError::Problem(kRavBHCodeBadData);
        if (!dngRule)
            return 32768;
    }
    const uint32_t v = br.Peek(s);
    br.DropHeld(s);
    return RavBHJExtend(v, s);
}

// Bytes of padding a maker stream may carry after its last row within its
// declared byte count (writers pad to a byte, a word or a 64-bit unit).
constexpr int64_t kMakerTailPadding = 8;

template <int Predictor>
inline int32_t Predict(int32_t ra, int32_t rb, int32_t rc)
{
    switch (Predictor) {
    case 1: return ra;
    case 2: return rb;
    case 3: return rc;
    case 4: return ra + rb - rc;
    case 5: return ra + ((rb - rc) >> 1);
    case 6: return rb + ((ra - rc) >> 1);
    default: return (ra + rb) >> 1;
    }
}

}  // namespace

RavBHJLossLessDecoder::RavBHJLossLessDecoder() = default;

RavBHJLossLessDecoder::~RavBHJLossLessDecoder()
{
    Close();
}

void RavBHJLossLessDecoder::Close()
{
    CloseKeepingSource();
    m_ownedSource.reset();
}

bool RavBHJLossLessDecoder::OpenAsType(RavZStorage* storage, int32_t type, bool dngRule)
{
    Close();
    if (!storage)
        return false;
    m_ownedSource = std::make_unique<RavBHJStorageSource>(storage);
    return OpenAsType(m_ownedSource.get(), type, dngRule);
}

bool RavBHJLossLessDecoder::BeginMakerHuffman(RavZStorage* storage, int32_t width, int32_t height,
                                              const RavBHJMakerHuffmanRecord& record, int64_t byteLimit)
{
    Close();
    if (!storage)
        return false;
    m_ownedSource = std::make_unique<RavBHJStorageSource>(storage);
    return BeginMakerHuffman(m_ownedSource.get(), width, height, record, byteLimit);
}

void RavBHJLossLessDecoder::CloseKeepingSource()
{
    m_bits.reset();
    m_headers.reset();  // puts the source at the read position
    m_rawBuffer.reset();
    m_raw = RavBHJReadRawBitBuffer();
    m_makerTable.Clear();
    m_prev.clear();
    m_cur.clear();
    m_pair.clear();
    m_mode = Mode::Closed;
    m_failed = false;
    m_width = m_height = m_components = m_precision = m_rowSamples = m_row = 0;
    m_restartInterval = m_restartLeft = m_expectedRestart = 0;
    m_bytesAtStart = 0;
    m_firstLine = true;
    m_makerEndDeclared = false;
}

bool RavBHJLossLessDecoder::OpenAsType(RavBHJByteSource* source, int32_t type, bool dngRule)
{
    CloseKeepingSource();
    if (!source || type != 0)
        return false;
    m_headers = std::make_unique<RavBHJPEGDecoder>();
    m_headers->SetLimits(m_limits);
    m_headers->Bind(source);
    try {
        if (m_headers->ReadMarkers() != 0xDA)
            return Close(), false;
        const RavBHJFrameHeader& f = m_headers->Frame();
        const RavBHJScanHeader& s = m_headers->Scan();
        if (!f.IsLossless() || s.count != f.components)
            return Close(), false;
        for (int i = 0; i < f.components; ++i)
            if (f.comp[i].h != 1 || f.comp[i].v != 1)
                return Close(), false;
        for (int i = 0; i < s.count; ++i) {
            m_scanOrder[i] = s.order[i];
            m_tables[i] = &m_headers->DCTable(s.dcTable[i]);
            if (!m_tables[i]->IsBuilt())
                return Close(), false;
        }
        // Restart intervals must hold whole rows.
        if (f.restartInterval && f.restartInterval % f.width != 0)
            return Close(), false;
        // Every sample takes at least one bit: refuse before allocating when
        // the data cannot hold the frame.
        m_bytesAtStart = m_headers->Buffer()->BytesLeft();
        const int64_t samples = int64_t(f.width) * f.height * f.components;
        if (samples > 8 * m_bytesAtStart)
            return Close(), false;
        m_width = f.width;
        m_height = f.height;
        m_components = f.components;
        m_precision = f.precision;
        m_rowSamples = f.width * f.components;
        m_predictor = s.Ss;
        m_pointTransform = s.Al;
        m_restartInterval = f.restartInterval;
        m_dngRule = dngRule;
        m_prev.assign(static_cast<size_t>(m_rowSamples), 0);
        m_cur.assign(static_cast<size_t>(m_rowSamples), 0);
        m_bits = std::make_unique<RavBHJReadBitBuffer>(m_headers->Buffer(), true);
    } catch (const RavBHError&) {
        Close();
        return false;
    } catch (const std::bad_alloc&) {
        Close();
        return false;
    }
    m_mode = Mode::Lossless;
    return true;
}

bool RavBHJLossLessDecoder::BeginMakerHuffman(RavBHJByteSource* source, int32_t width, int32_t height,
                                              const RavBHJMakerHuffmanRecord& record)
{
    return BeginMakerHuffman(source, width, height, record, -1);
}

bool RavBHJLossLessDecoder::BeginMakerHuffman(RavBHJByteSource* source, int32_t width, int32_t height,
                                              const RavBHJMakerHuffmanRecord& record, int64_t byteLimit)
{
    CloseKeepingSource();
    if (!source || width < 1 || height < 2 || (height & 1))
        return false;
    int categories;
    if (record.kind == 1) {
        categories = 13;
        m_makerBits = 12;
    } else if (record.kind == 3) {
        categories = 15;
        m_makerBits = 14;
    } else {
        return false;
    }
    // Canonical code: symbols ordered by length, then by category.
    RavBHJHuffmanCounts counts = {};
    int n = 0;
    for (int i = 0; i < categories; ++i)
        if (record.lengths[i] < 1 || record.lengths[i] > 16)
            return false;
    for (int len = 1; len <= 16; ++len)
        for (int i = 0; i < categories; ++i)
            if (record.lengths[i] == len) {
                counts.symbols[n++] = static_cast<uint8_t>(i);
                ++counts.counts[len - 1];
            }
    if (!m_makerTable.BuildFromCounts(counts))
        return Close(), false;
    if (!m_limits.Allows(width, height, 2))
        return Close(), false;
    m_rawBuffer = std::make_unique<RavBHJReadBuffer>(source, byteLimit);
    m_bytesAtStart = m_rawBuffer->BytesLeft();
    if (m_bytesAtStart < 1 || int64_t(width) * height > 8 * m_bytesAtStart)
        return Close(), false;
    try {
        m_pair.assign(2 * static_cast<size_t>(width), 0);
    } catch (const std::bad_alloc&) {
        return Close(), false;
    }
    m_raw = RavBHJReadRawBitBuffer(m_rawBuffer.get());
    m_width = width;
    m_height = height;
    m_components = 1;
    m_precision = m_makerBits;
    m_rowSamples = width;
    m_makerEndDeclared = byteLimit >= 0;
    m_mode = Mode::Maker;
    return true;
}

void RavBHJLossLessDecoder::ProcessRestart()
{
    const int marker = m_headers->Buffer()->NextMarker();
    if (marker != 0xD0 + m_expectedRestart)
        RavBHError::Problem(kRavBHCodeBadData);
    m_expectedRestart = (m_expectedRestart + 1) & 7;
    m_bits->Reset();
    m_headers->Buffer()->pendingMarker = 0;
}

void RavBHJLossLessDecoder::DecodeLosslessRow()
{
    if (m_restartInterval && m_row > 0 && (int64_t(m_row) * m_width) % m_restartInterval == 0) {
        ProcessRestart();
        m_firstLine = true;
    }
    if (m_firstLine) {
        DecodeLosslessRowT<0>();
        m_firstLine = false;
    } else {
        switch (m_predictor) {
        case 1: DecodeLosslessRowT<1>(); break;
        case 2: DecodeLosslessRowT<2>(); break;
        case 3: DecodeLosslessRowT<3>(); break;
        case 4: DecodeLosslessRowT<4>(); break;
        case 5: DecodeLosslessRowT<5>(); break;
        case 6: DecodeLosslessRowT<6>(); break;
        default: DecodeLosslessRowT<7>(); break;
        }
    }
    std::swap(m_prev, m_cur);
}

// Predictor 0 stands for the first row of the scan or of a restart interval:
// half the range at its start, the sample to the left after it.
template <int Predictor>
void RavBHJLossLessDecoder::DecodeLosslessRowT()
{
    // The bit state lives in a local copy for the row so that it can stay in
    // registers; a failed row leaves the decoder failed, so it is written back
    // only at the end.
    RavBHJReadBitBuffer br = *m_bits;
    const int nf = m_components;
    const int32_t width = m_width;
    uint16_t* cur = m_cur.data();
    const uint16_t* prev = m_prev.data();
    const bool dng = m_dngRule;
    // Column 0: from above, or half the range on a first row.
    for (int i = 0; i < nf; ++i) {
        const int32_t c = m_scanOrder[i];
        const int32_t diff = DecodeLosslessDifference(br, *m_tables[i], dng);
        const int32_t pred = Predictor == 0 ? (1 << (m_precision - m_pointTransform - 1)) : prev[c];
        cur[c] = static_cast<uint16_t>(pred + diff);
    }
    for (int32_t x = 1; x < width; ++x) {
        for (int i = 0; i < nf; ++i) {
            const int32_t idx = x * nf + m_scanOrder[i];
            const int32_t diff = DecodeLosslessDifference(br, *m_tables[i], dng);
            const int32_t pred =
                Predictor == 0 ? cur[idx - nf] : Predict<Predictor>(cur[idx - nf], prev[idx], prev[idx - nf]);
            cur[idx] = static_cast<uint16_t>(pred + diff);
        }
    }
    *m_bits = br;
}

void RavBHJLossLessDecoder::DecodeMakerPair()
{
    RavBHJReadRawBitBuffer br = m_raw;
    const RavBHJHuffmanTable& t = m_makerTable;
    const uint16_t* lookup = t.lookup;
    const int maxLen = t.maxLength;
    const int32_t width = m_width;
    const int32_t half = 1 << (m_makerBits - 1);
    for (int r = 0; r < 2; ++r) {
        uint16_t* row = m_pair.data() + static_cast<size_t>(r) * width;
        const bool fromAbove = m_row + r >= 2;
        // The OR of every sample as 32 bits: a sample below 0 or at 2^bits
        // and above sets a bit from m_makerBits up.
        uint32_t any = 0;
        for (int32_t x = 0; x < width; ++x) {
            if (br.Count() < 32)
                br.Fill();
            const uint32_t peek = br.Peek(maxLen);
            const uint32_t e = lookup[peek];
            if (!e)
                RavBHError::Problem(kRavBHCodeBadData);
            const int len = static_cast<int>(e >> 8);
            const int s = static_cast<int>(e & 0xFF);
            int32_t diff = 0;
            if (s) {
                uint32_t v;
                if (t.extraMask[s]) {
                    v = (peek >> (maxLen - len - s)) & static_cast<uint32_t>(t.extraMask[s]);
                    br.Drop(len + s);
                } else {
                    br.Drop(len);
                    v = br.Peek(s);
                    br.Drop(s);
                }
                diff = RavBHJExtend(v, s);
            } else {
                br.Drop(len);
            }
            const int32_t pred = x >= 2 ? row[x - 2] : (fromAbove ? row[x] : half);
            const int32_t sample = pred + diff;
            any |= static_cast<uint32_t>(sample);
            row[x] = static_cast<uint16_t>(sample);
        }
        if (any >> m_makerBits)
            RavBHError::Problem(kRavBHCodeBadData);
    }
    m_raw = br;
    if (br.Overrun())
        RavBHError::Problem(kRavBHCodeEndOfData);
    // The last pair must end where the declared data does, but for padding.
    if (m_makerEndDeclared && m_row + 2 >= m_height &&
        m_rawBuffer->BytesLeft() + br.DataBitsHeld() / 8 > kMakerTailPadding)
        RavBHError::Problem(kRavBHCodeBadData);
}

bool RavBHJLossLessDecoder::DecodeRows(uint16_t* line, int32_t firstColumn, int32_t count)
{
    if (m_mode == Mode::Closed || m_failed || m_row >= m_height)
        return false;
    if (count == -1)
        count = m_rowSamples - firstColumn;
    if (firstColumn < 0 || firstColumn > m_rowSamples || count < 0 || count > m_rowSamples - firstColumn)
        return false;
    const uint16_t* src;
    try {
        if (m_mode == Mode::Lossless) {
            DecodeLosslessRow();
            src = m_prev.data();
        } else {
            if ((m_row & 1) == 0)
                DecodeMakerPair();
            src = m_pair.data() + static_cast<size_t>(m_row & 1) * m_width;
        }
    } catch (const RavBHError&) {
        m_failed = true;
        return false;
    }
    if (line) {
        if (m_mode == Mode::Lossless && m_pointTransform) {
            for (int32_t i = 0; i < count; ++i)
                line[i] = static_cast<uint16_t>(src[firstColumn + i] << m_pointTransform);
        } else {
            std::memcpy(line, src + firstColumn, static_cast<size_t>(count) * sizeof(uint16_t));
        }
    }
    ++m_row;
    return true;
}
