#include "RavBH/RavBHJLossLessDecoder.h"

#include "RavBH/RavBHJHuffmanDecoder.h"
#include "RavZ/foundation/RavZProgress.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbSequential.h"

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

inline int32_t PredictRuntime(int predictor, int32_t ra, int32_t rb, int32_t rc)
{
    switch (predictor) {
    case 1: return Predict<1>(ra, rb, rc);
    case 2: return Predict<2>(ra, rb, rc);
    case 3: return Predict<3>(ra, rb, rc);
    case 4: return Predict<4>(ra, rb, rc);
    case 5: return Predict<5>(ra, rb, rc);
    case 6: return Predict<6>(ra, rb, rc);
    default: return Predict<7>(ra, rb, rc);
    }
}

// The decoder types of the plain path.
bool IsPlainLosslessType(int32_t type)
{
    return type == 0 || type == 1 || type == 2 || type == 4 || type == 6 || type == 9;
}

inline uint16_t ClampToInt16Bits(int64_t v)
{
    return static_cast<uint16_t>(static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)));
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
    m_lumaRows.clear();
    m_lumaAbove.clear();
    for (int c = 0; c < 2; ++c) {
        m_chroma[c].clear();
        m_chromaAbove[c].clear();
    }
    m_rgb.clear();
    m_lumaH = m_lumaV = 1;
    m_type = -1;
    m_mode = Mode::Closed;
    m_failed = false;
    m_width = m_height = m_components = m_precision = m_rowSamples = m_row = 0;
    m_restartInterval = m_restartLeft = m_expectedRestart = 0;
    m_sampleBits = 16;
    m_bytesAtStart = 0;
    m_firstLine = true;
    m_makerEndDeclared = false;
}

bool RavBHJLossLessDecoder::OpenAsType(RavBHJByteSource* source, int32_t type, bool dngRule)
{
    CloseKeepingSource();
    const bool reduced = IsReducedSizeType(type);
    if (!source || (!reduced && !IsPlainLosslessType(type)))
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
        int32_t blockWidth = 1;  // luma samples per block row unit
        int64_t samples = 0;
        if (reduced) {
            // One luma of H x V samples and two chroma components of one
            // sample per block, in frame order.
            const int32_t h = f.comp[0].h, v = f.comp[0].v;
            if (f.components != 3 || h < 1 || h > 2 || v < 1 || v > 2)
                return Close(), false;
            for (int i = 1; i < 3; ++i)
                if (f.comp[i].h != 1 || f.comp[i].v != 1)
                    return Close(), false;
            for (int i = 0; i < 3; ++i)
                if (s.order[i] != i)
                    return Close(), false;
            if (f.width % h != 0 || f.height % v != 0)
                return Close(), false;
            m_lumaH = h;
            m_lumaV = v;
            blockWidth = h;
            samples = int64_t(f.width) * f.height + 2 * (int64_t(f.width) / h) * (f.height / v);
        } else {
            for (int i = 0; i < f.components; ++i)
                if (f.comp[i].h != 1 || f.comp[i].v != 1)
                    return Close(), false;
            samples = int64_t(f.width) * f.height * f.components;
        }
        for (int i = 0; i < s.count; ++i) {
            m_scanOrder[i] = s.order[i];
            m_tables[i] = &m_headers->DCTable(s.dcTable[i]);
            if (!m_tables[i]->IsBuilt())
                return Close(), false;
        }
        // Restart intervals must hold whole rows (of blocks).
        const int32_t unitsPerRow = f.width / blockWidth;
        if (f.restartInterval && f.restartInterval % unitsPerRow != 0)
            return Close(), false;
        // Every sample takes at least one bit: refuse before allocating when
        // the data cannot hold the frame.
        m_bytesAtStart = m_headers->Buffer()->BytesLeft();
        if (samples > 8 * m_bytesAtStart)
            return Close(), false;
        m_width = f.width;
        m_height = f.height;
        m_components = f.components;
        m_precision = f.precision;
        m_rowSamples = f.width * f.components;
        m_predictor = s.Ss;
        m_pointTransform = s.Al;
        m_sampleBits = m_rangeCheck && !reduced ? f.precision - s.Al : 16;
        m_restartInterval = f.restartInterval;
        m_dngRule = dngRule;
        if (reduced) {
            const size_t w = static_cast<size_t>(f.width);
            m_lumaRows.assign(w * static_cast<size_t>(m_lumaV), 0);
            m_lumaAbove.assign(w, 0);
            for (int c = 0; c < 2; ++c) {
                m_chroma[c].assign(w / static_cast<size_t>(m_lumaH), 0);
                m_chromaAbove[c].assign(w / static_cast<size_t>(m_lumaH), 0);
            }
            m_rgb.assign(w * 3, 0);
        } else {
            m_prev.assign(static_cast<size_t>(m_rowSamples), 0);
            m_cur.assign(static_cast<size_t>(m_rowSamples), 0);
        }
        m_bits = std::make_unique<RavBHJReadBitBuffer>(m_headers->Buffer(), true);
    } catch (const RavBHError&) {
        Close();
        return false;
    } catch (const std::bad_alloc&) {
        Close();
        return false;
    }
    m_type = type;
    m_mode = reduced ? Mode::ReducedSize : Mode::Lossless;
    return true;
}

void RavBHJLossLessDecoder::SetSliceLayout(int32_t count, int32_t width)
{
    m_sliceCount = count;
    m_sliceWidth = width;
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
    // The OR of every sample: one at 2^m_sampleBits or above sets a bit
    // from m_sampleBits up (samples are reconstructed modulo 2^16, so a
    // valid stream's samples all lie in the precision).
    uint32_t any = 0;
    // Column 0: from above, or half the range on a first row.
    for (int i = 0; i < nf; ++i) {
        const int32_t c = m_scanOrder[i];
        const int32_t diff = DecodeLosslessDifference(br, *m_tables[i], dng);
        const int32_t pred = Predictor == 0 ? (1 << (m_precision - m_pointTransform - 1)) : prev[c];
        cur[c] = static_cast<uint16_t>(pred + diff);
        any |= cur[c];
    }
    for (int32_t x = 1; x < width; ++x) {
        for (int i = 0; i < nf; ++i) {
            const int32_t idx = x * nf + m_scanOrder[i];
            const int32_t diff = DecodeLosslessDifference(br, *m_tables[i], dng);
            const int32_t pred =
                Predictor == 0 ? cur[idx - nf] : Predict<Predictor>(cur[idx - nf], prev[idx], prev[idx - nf]);
            cur[idx] = static_cast<uint16_t>(pred + diff);
            any |= cur[idx];
        }
    }
    if (m_sampleBits < 16 && (any >> m_sampleBits) != 0)
        RavBHError::Problem(kRavBHCodeBadData);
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

// One row of blocks of a reduced-size frame: per block H x V luma samples
// (row by row), then the two chroma samples; every component predicted in
// its own grid, its first row (of the scan or of a restart interval) from
// the left.
void RavBHJLossLessDecoder::DecodeReducedSizeBlockRow()
{
    const int32_t blocks = m_width / m_lumaH;
    const int32_t blockRow = m_row / m_lumaV;
    if (m_restartInterval && blockRow > 0 && (int64_t(blockRow) * blocks) % m_restartInterval == 0) {
        ProcessRestart();
        m_firstLine = true;
    }
    RavBHJReadBitBuffer br = *m_bits;
    const bool dng = m_dngRule;
    const int predictor = m_predictor;
    const int32_t initial = 1 << (m_precision - m_pointTransform - 1);
    const int32_t width = m_width;
    const bool first = m_firstLine;
    auto predict = [&](bool firstRow, int32_t x, const uint16_t* row, const uint16_t* above) -> int32_t {
        if (firstRow)
            return x == 0 ? initial : row[x - 1];
        if (x == 0)
            return above[0];
        return PredictRuntime(predictor, row[x - 1], above[x], above[x - 1]);
    };
    for (int32_t b = 0; b < blocks; ++b) {
        for (int32_t v = 0; v < m_lumaV; ++v) {
            uint16_t* row = m_lumaRows.data() + static_cast<size_t>(v) * width;
            const uint16_t* above = v ? row - width : m_lumaAbove.data();
            for (int32_t h = 0; h < m_lumaH; ++h) {
                const int32_t x = b * m_lumaH + h;
                const int32_t diff = DecodeLosslessDifference(br, *m_tables[0], dng);
                row[x] = static_cast<uint16_t>(predict(first && v == 0, x, row, above) + diff);
            }
        }
        for (int c = 0; c < 2; ++c) {
            uint16_t* row = m_chroma[c].data();
            const int32_t diff = DecodeLosslessDifference(br, *m_tables[1 + c], dng);
            row[b] = static_cast<uint16_t>(predict(first, b, row, m_chromaAbove[c].data()) + diff);
        }
    }
    *m_bits = br;
    m_firstLine = false;
    std::copy_n(m_lumaRows.data() + static_cast<size_t>(m_lumaV - 1) * width, width, m_lumaAbove.data());
    for (int c = 0; c < 2; ++c)
        m_chromaAbove[c] = m_chroma[c];
}

void RavBHJLossLessDecoder::ConvertReducedSizeRow(int32_t luma)
{
    const uint16_t* y = m_lumaRows.data() + static_cast<size_t>(luma) * m_width;
    const int pt = m_pointTransform;
    const int64_t centre = int64_t{1} << (m_precision - 1);
    uint16_t* out = m_rgb.data();
    for (int32_t x = 0; x < m_width; ++x) {
        const int32_t b = x / m_lumaH;
        const int64_t yy = int64_t{y[x]} << pt;
        const int64_t cb = (int64_t{m_chroma[0][static_cast<size_t>(b)]} << pt) - centre;
        const int64_t cr = (int64_t{m_chroma[1][static_cast<size_t>(b)]} << pt) - centre;
        out[3 * x] = ClampToInt16Bits(yy + 22970 * cr / 16384);
        out[3 * x + 1] = ClampToInt16Bits(yy - (5638 * cb + 11700 * cr) / 16384);
        out[3 * x + 2] = ClampToInt16Bits(yy + 29032 * cb / 16384);
    }
}

bool RavBHJLossLessDecoder::DecodeRowsPacked(RavZTccb* tccb, RavZProgress* progress, int32_t imageWidth)
{
    if (!tccb || m_failed || m_row != 0 || (m_mode != Mode::Lossless && m_mode != Mode::ReducedSize))
        return false;
    const bool reduced = m_mode == Mode::ReducedSize;
    const int32_t unitSamples = reduced ? 3 : 1;
    if (tccb->GetBytesPerPixel() != 2 * unitSamples)
        return false;
    // The frame as a stream of units (samples, or pixels of a reduced-size
    // frame) filling whole image rows.
    const int64_t rowUnits = reduced ? m_width : m_rowSamples;
    const int64_t total = rowUnits * m_height;
    const int64_t width = imageWidth > 0 ? imageWidth : rowUnits;
    if (width < 1 || total % width != 0)
        return false;
    const int64_t height = total / width;
    const int64_t n = m_sliceCount;
    const int64_t s = m_sliceWidth;
    if (n < 1 || (n > 1 && (s < 1 || (n - 1) * s >= width)) || width > INT32_MAX || height > INT32_MAX)
        return false;
    if (!m_limits.Allows(width, height, 2 * unitSamples))
        return false;
    std::vector<uint16_t> frameRow;
    std::vector<uint16_t> line;
    try {
        frameRow.assign(static_cast<size_t>(m_rowSamples), 0);
        line.assign(static_cast<size_t>((n > 1 ? std::max(s, width - (n - 1) * s) : width) * unitSamples), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const bool report = progress && !progress->IsActive();
    if (report)
        progress->Begin(m_height);
    int64_t used = rowUnits;  // units of frameRow already placed
    bool ok = true;
    for (int64_t k = 0; k < n && ok; ++k) {
        const int64_t left = k * s;
        const int64_t sliceWidth = n == 1 ? width : (k + 1 < n ? s : width - (n - 1) * s);
        const RavZRect rect(static_cast<int32_t>(left), 0, static_cast<int32_t>(left + sliceWidth),
                            static_cast<int32_t>(height));
        RavZTccbSequential* writer = tccb->OpenSequential(rect, true, 0, false, 0, nullptr, nullptr);
        if (!writer) {
            ok = false;
            break;
        }
        for (int64_t y = 0; y < height && ok; ++y) {
            int64_t filled = 0;
            while (filled < sliceWidth) {
                if (used == rowUnits) {
                    if (progress && progress->IsCanceled()) {
                        ok = false;
                        break;
                    }
                    if (!DecodeRows(frameRow.data(), 0, -1)) {
                        ok = false;
                        break;
                    }
                    if (report)
                        progress->SetPos(m_row);
                    used = 0;
                }
                const int64_t take = std::min(sliceWidth - filled, rowUnits - used);
                std::memcpy(line.data() + filled * unitSamples, frameRow.data() + used * unitSamples,
                            static_cast<size_t>(take * unitSamples) * sizeof(uint16_t));
                filled += take;
                used += take;
            }
            if (ok && writer->PutLine(line.data()) != 0)
                ok = false;
        }
        if (tccb->CloseSequential(writer) != 0)
            ok = false;
    }
    if (report)
        progress->End();
    if (ok)
        tccb->ExpandValidRect(0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height));
    return ok;
}

bool RavBHJLossLessDecoder::ReadEndMarker(int32_t* marker, int64_t* end)
{
    if ((m_mode != Mode::Lossless && m_mode != Mode::ReducedSize) || m_failed || m_row < m_height || !m_headers)
        return false;
    try {
        const int found = m_headers->Buffer()->NextMarker();
        if (marker)
            *marker = found;
        if (end)
            *end = m_headers->Buffer()->Position();
    } catch (const RavBHError&) {
        return false;
    }
    return true;
}

bool RavBHJLossLessDecoder::DataEndsAtLastRow(int64_t paddingBytes)
{
    if (m_mode != Mode::Lossless || m_failed || m_row < m_height || !m_headers || !m_bits)
        return false;
    // The whole bytes the reader holds past the last row's bits (the
    // padding bits of the byte it ends in do not count), then the data
    // bytes before the next marker that it has not read yet.
    int64_t bytes = m_bits->Count() / 8;
    if (!m_bits->PendingMarker() && !m_bits->Ended()) {
        RavBHJReadBuffer* buffer = m_headers->Buffer();
        if (buffer->pendingMarker)
            return bytes <= paddingBytes;
        uint8_t b = 0;
        while (bytes <= paddingBytes && buffer->TryReadByte(b)) {
            if (b != 0xFF) {
                ++bytes;
                continue;
            }
            // 0xFF 0x00 is a stuffed data byte; fill bytes 0xFF go before a
            // marker.
            do {
                if (!buffer->TryReadByte(b))
                    return bytes <= paddingBytes;
            } while (b == 0xFF);
            if (b != 0)
                return bytes <= paddingBytes;
            ++bytes;
        }
    }
    return bytes <= paddingBytes;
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
        } else if (m_mode == Mode::ReducedSize) {
            if (m_row % m_lumaV == 0)
                DecodeReducedSizeBlockRow();
            ConvertReducedSizeRow(m_row % m_lumaV);
            src = m_rgb.data();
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

bool RavBHJLossLessDecoder::OpenWithCache_stub(RavZStorage* /*storage*/, int32_t /*width*/, int32_t /*height*/) {
    return false;
}

bool RavBHJLossLessDecoder::OpenFromRecord_stub(RavZStorage* /*storage*/, int32_t /*width*/, int32_t /*height*/,
                                                const uint16_t* /*codes*/, int32_t /*codeCount*/,
                                                int32_t /*startValue*/) {
    return false;
}
