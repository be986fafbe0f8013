/*
 * Decodes a baseline JPEG scan and turns each MCU into pixels at once, at full size or reduced by
 * 2, 4 or 8. Setup checks the stream and fills the shared state; SelectConverter and SizeDcRows
 * depend on it, and DecodeRow then runs DecodeMcu and the chosen converter for each column. Output
 * goes to a ring of one MCU row read through ReadLine, or to a DIB or tiles filled by DecodeImage.
 * DecodeRow, IntervalEnd and HandleError share the MCU index and restart counters, which lets
 * decoding continue after some kinds of damage.
 */
#include "RavBH/RavBHJYCbCrLineDecoder.h"

#include "RavBH/RavBHJIDCT.h"
#include "RavBH/RavBHJImageConverter.h"
#include "RavZ/bitmap/RavZDIB.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbSequential.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Luma blocks across and down of a sampling mode (grey: one block).
constexpr int LumaH(int mode)
{
    // Modes stand for luma sampling across and down: 0 is 2x1, 1 is 1x2, 2 is 2x2 and 3 is 1x1.
    // Grey is mode 10 and yields 1.
    return mode == 0 || mode == 2 ? 2 : 1;
}
constexpr int LumaV(int mode)
{
    return mode == 1 || mode == 2 ? 2 : 1;
}
constexpr int LumaBlocks(int mode)
{
    return LumaH(mode) * LumaV(mode);
}

// Area of chroma samples behind one reduced output pixel: origin multipliers,
// size and the shift of the sum (a fixed choice per mode and scale).
struct ChromaArea {
    // Output pixel (ox, oy) sums nx by ny samples starting at column xm * ox and row ym * oy;
    // shift is log2 of nx * ny, so the result is a mean.
    int xm, ym, nx, ny, shift;
};
constexpr ChromaArea AreaOf(int mode, int scale)
{
    if (scale == 2) {
        switch (mode) {
        case 0: return {1, 2, 1, 2, 1};
        case 1: return {2, 1, 2, 1, 1};
        case 2: return {1, 1, 1, 1, 0};
        default: return {2, 2, 2, 2, 2};
        }
    }
    switch (mode) {  // scale 4
    case 0: return {2, 4, 2, 2, 2};
    case 1: return {4, 2, 4, 1, 2};
    case 2: return {2, 2, 2, 2, 2};
    default: return {4, 4, 4, 2, 3};
    }
}

uint8_t Grey(int32_t g)
{
    return static_cast<uint8_t>(std::clamp(g, 0, 255));
}

bool IsRestart(int32_t m)
{
    return m >= 0xD0 && m <= 0xD7;
}

template <class T>
bool Allocate(std::vector<T>& v, int64_t count, T value)
{
    if (count < 0 || count > (int64_t{1} << 31))
        return false;
    try {
        v.assign(static_cast<size_t>(count), value);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace

RavBHJYCbCr422Decoder::RavBHJYCbCr422Decoder() = default;

RavBHJYCbCr422Decoder::~RavBHJYCbCr422Decoder()
{
    Close();
}

uint8_t* RavBHJYCbCr422Decoder::GetLineAddress(int32_t line)
{
    if (!m_dib || !m_dib->GetBits())
        return nullptr;
    const int64_t height = m_dib->GetHeight();
    const int64_t stored = height < 0 ? line : height - line - 1;
    return m_dib->GetBits() + stored * m_dib->GetStride();
}

// Returns the sampling mode, or -1 if the stream does not suit this decoder. Only SOF0 frames with
// 8-bit samples pass, and chroma has to be 1x1. anyColour admits three components whatever their
// colour code, yet the converters still treat them as Y, Cb, Cr.
int32_t RavBHJYCbCr422Decoder::ModeOf(const RavBHJFrameHeader& f, const RavBHJScanHeader& scan,
                                      const RavBHJHuffmanTable* dcTables, const RavBHJHuffmanTable* acTables,
                                      bool anyColour)
{
    if (f.frameMarker != 0xC0 || f.precision != 8)
        return -1;
    int32_t mode = -1;
    if (f.components == 1 && f.colourCode == 2) {
        mode = 10;
    } else if (f.components == 3 && (f.colourCode == 1 || anyColour)) {
        const RavBHJFrameComponent* c = f.comp;
        if (c[1].h != 1 || c[1].v != 1 || c[2].h != 1 || c[2].v != 1)
            return -1;
        if (c[0].h == 2 && c[0].v == 1)
            mode = 0;
        else if (c[0].h == 1 && c[0].v == 2)
            mode = 1;
        else if (c[0].h == 2 && c[0].v == 2)
            mode = 2;
        else if (c[0].h == 1 && c[0].v == 1)
            mode = 3;
        else
            return -1;
    } else {
        return -1;
    }
    // One interleaved scan with every component and defined tables.
    for (int32_t i = 0; i < f.components; ++i) {
        int32_t s = -1;
        for (int32_t k = 0; k < scan.count; ++k)
            if (scan.order[k] == i)
                s = k;
        if (s < 0 || !(scan.componentMask & (1 << i)))
            return -1;
        const int32_t dc = scan.dcTable[s], ac = scan.acTable[s], q = f.comp[i].quantTable;
        // The indices are checked against the defined counts before IsBuilt reads the tables.
        if (dc >= f.dcTables || ac >= f.acTables || q >= f.quantTables)
            return -1;
        if (!dcTables[dc].IsBuilt() || !acTables[ac].IsBuilt())
            return -1;
    }
    return mode;
}

// Prepares the state common to line and image decoding. m_mode stays -1 until every check has
// passed, which DecodeImage tests. Source and frame are kept by pointer and have to outlive the
// decode; the frame also receives the output size.
bool RavBHJYCbCr422Decoder::Setup(RavBHJReadBuffer* source, const RavBHJScanHeader& scan, RavBHJFrameHeader& f,
                                  const RavBHJHuffmanTable* dcTables, const RavBHJHuffmanTable* acTables,
                                  int32_t region, int32_t scale, bool anyColour)
{
    Close();
    m_mode = -1;
    if (!source)
        return false;
    const int32_t mode = ModeOf(f, scan, dcTables, acTables, anyColour);
    if (mode < 0)
        return false;
    // Scale 8 and region 0 imply each other: one pixel per block needs only the DC coefficient, so
    // no transform is selected.
    if (scale == 8)
        region = 0;
    if (region == 0)
        scale = 8;
    else if (region != 2 && region != 4 && region != 6 && region != 8)
        return false;
    if (scale != 1 && scale != 2 && scale != 4 && scale != 8)
        return false;

    m_scan = scan;
    m_bits = RavBHJReadBitBuffer(source, false);
    m_blocks = mode == 10 ? 1 : LumaBlocks(mode) + 2;
    // Luma blocks come first in an MCU: mode 2 gives components 0, 0, 0, 0, 1, 2.
    for (int32_t b = 0; b < m_blocks; ++b)
        m_component[b] = mode == 10 ? 0 : (b < LumaBlocks(mode) ? 0 : b - LumaBlocks(mode) + 1);
    for (int32_t i = 0; i < f.components; ++i) {
        int32_t s = 0;
        for (int32_t k = 0; k < scan.count; ++k)
            if (scan.order[k] == i)
                s = k;
        // The decoders receive pointers to m_bits and m_scan, which are members of this object, so
        // both are filled beforehand.
        m_huff[i].Begin(&m_bits, &m_scan, &dcTables[scan.dcTable[s]], &acTables[scan.acTable[s]], region == 0);
        const uint16_t* quant = f.quant[f.comp[i].quantTable];
        RavBHJBuildScaledQuantTable(quant, m_scaled[i]);
        m_dcQuant[i] = quant[0];
    }
    switch (region) {
    case 8: m_idct = RavBHJIdctFast8; break;
    case 6: m_idct = RavBHJIdctFast6; break;
    case 4: m_idct = RavBHJIdctFast4; break;
    case 2: m_idct = RavBHJIdctFast2; break;
    default: m_idct = nullptr; break;
    }

    m_mcuOutWidth = 8 * f.maxH / scale;
    m_mcuOutHeight = 8 * f.maxV / scale;
    m_paddedWidth = static_cast<int32_t>(std::min<int64_t>(int64_t{f.mcusPerRow} * m_mcuOutWidth, INT32_MAX));
    m_paddedHeight = static_cast<int32_t>(std::min<int64_t>(int64_t{f.mcuRows} * m_mcuOutHeight, INT32_MAX));
    // Reduced sizes round down: width 101 gives 50 at scale 2, and width 3 at scale 4 gives 0 and
    // is refused below. Scale 8 keeps the padding and outputs a pixel for every luma block.
    m_outWidth = scale == 8 ? m_paddedWidth : f.width / scale;
    m_outHeight = scale == 8 ? m_paddedHeight : f.height / scale;
    if (m_outWidth < 1 || m_outHeight < 1 || m_paddedWidth < 1 || m_paddedHeight < 1) {
        m_outWidth = m_outHeight = m_paddedWidth = m_paddedHeight = -1;
        return false;
    }
    f.outputWidth = m_outWidth;
    f.outputHeight = m_outHeight;

    m_mode = mode;
    m_scale = scale;
    m_region = region;
    m_source = source;
    m_frame = &f;
    m_interval = f.restartInterval;
    m_total = int64_t{f.mcusPerRow} * f.mcuRows;
    m_tables = mode == 10 ? nullptr : &RavBHJGetYCbCrTables();
    m_written = RavZRect();
    m_anyWritten = false;
    m_tileFailed = false;
    m_ended = false;
    ResetPredictors();
    return true;
}

bool RavBHJYCbCr422Decoder::SizeDcRows()
{
    if (m_scale != 8)
        return true;
    // Only ConvertDc uses these rows. Each block of the MCU has its own array with one value per
    // MCU column, so mode 2 needs six.
    const int32_t arrays = m_mode == 10 ? 1 : LumaBlocks(m_mode) + 2;
    for (int32_t a = 0; a < arrays; ++a)
        if (!Allocate<int16_t>(m_dcRow[a], m_frame->mcusPerRow, 0))
            return false;
    return true;
}

bool RavBHJYCbCr422Decoder::SelectConverter(bool tile)
{
    using Fn = void (RavBHJYCbCr422Decoder::*)(int32_t, int32_t);
    // [mode index][scale index]: modes 0, 1, 2, 3, grey; scales 1, 2, 4, 8.
    static const Fn kLine[5][4] = {
        {&RavBHJYCbCr422Decoder::ConvertMcu<0, 1, false>, &RavBHJYCbCr422Decoder::ConvertMcu<0, 2, false>,
         &RavBHJYCbCr422Decoder::ConvertMcu<0, 4, false>, &RavBHJYCbCr422Decoder::ConvertDc<0, false>},
        {&RavBHJYCbCr422Decoder::ConvertMcu<1, 1, false>, &RavBHJYCbCr422Decoder::ConvertMcu<1, 2, false>,
         &RavBHJYCbCr422Decoder::ConvertMcu<1, 4, false>, &RavBHJYCbCr422Decoder::ConvertDc<1, false>},
        {&RavBHJYCbCr422Decoder::ConvertMcu<2, 1, false>, &RavBHJYCbCr422Decoder::ConvertMcu<2, 2, false>,
         &RavBHJYCbCr422Decoder::ConvertMcu<2, 4, false>, &RavBHJYCbCr422Decoder::ConvertDc<2, false>},
        {&RavBHJYCbCr422Decoder::ConvertMcu<3, 1, false>, &RavBHJYCbCr422Decoder::ConvertMcu<3, 2, false>,
         &RavBHJYCbCr422Decoder::ConvertMcu<3, 4, false>, &RavBHJYCbCr422Decoder::ConvertDc<3, false>},
        {&RavBHJYCbCr422Decoder::ConvertMcu<10, 1, false>, &RavBHJYCbCr422Decoder::ConvertMcu<10, 2, false>,
         &RavBHJYCbCr422Decoder::ConvertMcu<10, 4, false>, &RavBHJYCbCr422Decoder::ConvertDc<10, false>},
    };
    static const Fn kTile[5][4] = {
        {&RavBHJYCbCr422Decoder::ConvertMcu<0, 1, true>, &RavBHJYCbCr422Decoder::ConvertMcu<0, 2, true>,
         &RavBHJYCbCr422Decoder::ConvertMcu<0, 4, true>, &RavBHJYCbCr422Decoder::ConvertDc<0, true>},
        {&RavBHJYCbCr422Decoder::ConvertMcu<1, 1, true>, &RavBHJYCbCr422Decoder::ConvertMcu<1, 2, true>,
         &RavBHJYCbCr422Decoder::ConvertMcu<1, 4, true>, &RavBHJYCbCr422Decoder::ConvertDc<1, true>},
        {&RavBHJYCbCr422Decoder::ConvertMcu<2, 1, true>, &RavBHJYCbCr422Decoder::ConvertMcu<2, 2, true>,
         &RavBHJYCbCr422Decoder::ConvertMcu<2, 4, true>, &RavBHJYCbCr422Decoder::ConvertDc<2, true>},
        {&RavBHJYCbCr422Decoder::ConvertMcu<3, 1, true>, &RavBHJYCbCr422Decoder::ConvertMcu<3, 2, true>,
         &RavBHJYCbCr422Decoder::ConvertMcu<3, 4, true>, &RavBHJYCbCr422Decoder::ConvertDc<3, true>},
        {&RavBHJYCbCr422Decoder::ConvertMcu<10, 1, true>, &RavBHJYCbCr422Decoder::ConvertMcu<10, 2, true>,
         &RavBHJYCbCr422Decoder::ConvertMcu<10, 4, true>, &RavBHJYCbCr422Decoder::ConvertDc<10, true>},
    };
    // Grey is mode 10 but sits in table row 4. Choosing the instance here keeps tests of mode and
    // scale out of the pixel loops.
    const int32_t m = m_mode == 10 ? 4 : m_mode;
    const int32_t s = m_scale == 1 ? 0 : m_scale == 2 ? 1 : m_scale == 4 ? 2 : 3;
    if (m < 0 || m > 4)
        return false;
    m_convert = tile ? kTile[m][s] : kLine[m][s];
    return true;
}

void RavBHJYCbCr422Decoder::ResetPredictors()
{
    for (auto& h : m_huff)
        h.Restart();
}

// m_restartEnd is the last MCU before the next marker, m_restartCount modulo 8 the number that
// marker should carry, and m_restartBase the first MCU after RST0 of the current group of eight.
// With interval 4 they start as 3, 0 and 4.
void RavBHJYCbCr422Decoder::ResetRestart()
{
    m_restartEnd = int64_t{m_interval} - 1;
    m_restartCount = 0;
    m_restartBase = m_interval;
}

// Regions 8 and 0 use the full and DC-only readers. For 2, 4 and 6 the block is read here, and all
// its bits are consumed though few coefficients matter, because the next block starts right behind
// them.
void RavBHJYCbCr422Decoder::DecodeBlockRegion(int16_t* block, int32_t component)
{
    RavBHJHuffmanDecoder& h = m_huff[component];
    if (m_region == 8) {
        RavBHJClearBlock(block);
        h.DecodeSequential(block);
        return;
    }
    if (m_region == 0) {
        h.DecodeSequentialDCOnly(block);
        return;
    }
    const int32_t n = m_region;
    // Only the n by n corner is cleared, which relies on the matching transform reading no more;
    // the rest may hold old values.
    for (int32_t r = 0; r < n; ++r)
        std::memset(block + 8 * r, 0, static_cast<size_t>(n) * sizeof(int16_t));
    h.dcPredictor = static_cast<int16_t>(static_cast<uint16_t>(h.dcPredictor + h.DecodeDCDifference(true)));
    block[0] = h.dcPredictor;
    const RavBHJHuffmanTable& ac = *h.acTable;
    // One past the last zigzag index sought: the corner's last coefficient has index 4 for n = 2
    // and 24 for n = 4. A run that starts below the limit may still store one coefficient beyond
    // it.
    const int32_t limit = n == 6 ? 47 : (n == 4 ? 25 : 5);
    int32_t k = 1;
    while (k < limit) {
        const int32_t sym = m_bits.DecodeSymbol(ac);
        if (sym == 0)
            return;
        // The high nibble is the zero run, the low one the bit size: 0x32 skips three and reads
        // two bits, while 0xF0 stores nothing and moves k on by 16. The test on k2 bounds the
        // zigzag lookup.
        const int32_t k2 = k + (sym >> 4);
        if (k2 >= 64)
            RavBHError::Problem(kRavBHCodeBadData);
        const int32_t s = sym & 15;
        if (s)
            block[kRavBHJZigzag[k2]] = static_cast<int16_t>(RavBHJExtend(m_bits.GetBits(s), s));
        k = k2 + 1;
    }
    // Coefficients beyond the region: read and dropped.
    while (k < 64) {
        const int32_t sym = m_bits.DecodeSymbol(ac);
        if (sym == 0)
            return;
        k += sym >> 4;
        if (sym & 15)
            m_bits.GetBits(sym & 15);
        ++k;
    }
}

// Every block is read before any is transformed, so an error midway leaves m_pixels untouched.
// With region 0 there is no transform, and ConvertDc takes the DC values straight from m_coef.
void RavBHJYCbCr422Decoder::DecodeMcu()
{
    for (int32_t b = 0; b < m_blocks; ++b)
        DecodeBlockRegion(m_coef[b], m_component[b]);
    if (m_idct)
        for (int32_t b = 0; b < m_blocks; ++b)
            m_idct(m_scaled[m_component[b]], m_coef[b], m_pixels[b]);
}

// Takes the marker due after MCU i, either one the bit reader has already met or the next in the
// source. Anything but a restart marker is put back as pending and raised, which makes HandleError
// stop the decode.
void RavBHJYCbCr422Decoder::IntervalEnd(int64_t& i)
{
    int32_t m = m_bits.PendingMarker();
    if (m) {
        m_bits.ClearMarker();
        m_source->pendingMarker = 0;
    } else {
        m = m_source->NextMarker();
    }
    if (!IsRestart(m)) {
        m_source->pendingMarker = static_cast<uint8_t>(m);
        RavBHError::Marker(m);
    }
    m_bits.Reset();
    m_source->pendingMarker = 0;
    const int64_t ri = m_interval;
    const int64_t n = m_restartCount % 8;
    if (m == 0xD0 + n) {
        // DecodeRow increments i afterwards, so i is set one before the next interval. Interval 4,
        // base 4 and RST1 give 4 + 4 - 1 = 7, and MCU 8 follows.
        i = m_restartBase + n * ri - 1;
        ResetPredictors();
    }
    ++m_restartCount;
    // After the first RST7 with interval 4, i is 31 and the base becomes 36, the first MCU after
    // the next RST0.
    if (m_restartCount % 8 == 0)
        m_restartBase = ri + i + 1;
    m_restartEnd = i + ri;
}

// A normal return lets DecodeRow go on with the next MCU; a throw stops it. ok is cleared either
// way, so the caller learns of the damage.
void RavBHJYCbCr422Decoder::HandleError(const RavBHError& e, int64_t& i, bool& ok)
{
    ok = false;
    if (e.Kind() != RavBHJXMARKER) {
        // The end of the data ends the operation; other damage is skipped.
        if (e.Code() == kRavBHCodeEndOfData || m_bits.Ended())
            throw e;
        return;
    }
    const int32_t m = e.Code();
    if (!IsRestart(m) || m_interval == 0)
        throw e;
    int64_t l = m - 0xD0;
    const int64_t ri = m_interval;
    ResetPredictors();
    m_bits.Reset();
    m_source->pendingMarker = 0;
    m_restartCount %= 8;
    // d counts the MCUs left before the expected marker. With interval 100, a d of 9 lets the
    // marker's number set the position, while a d of 50 leaves i and the counters alone.
    const int64_t d = m_restartEnd - i;
    if (d < ri / 4 || d > 3 * ri / 4) {
        // Re-align on the marker; one numbered a little below the expected
        // one belongs to the next group of eight.
        const int64_t ahead = l - m_restartCount + 8;
        // With 7 expected and RST0 found, ahead is 1 and l becomes 8.
        if (ahead >= 0 && ahead <= 2)
            l += 8;
        i = m_restartBase + l * ri - 1;
        m_restartCount = l + 1;
        // With interval 4 and base 4, RST7 gives i = 31 and a base of 32 - 28 + 32 = 36, the same
        // as IntervalEnd computes.
        m_restartBase = i + 1 - (l % 8) * ri + (l % 8 == 7 ? 8 * ri : 0);
        m_restartEnd = ri + i;
    }
}

bool RavBHJYCbCr422Decoder::DecodeRow(int32_t outRow, int64_t& i, bool& ok)
{
    const int32_t columns = m_frame->mcusPerRow;
    // j places the pixels, while i serves the restart arithmetic and may jump when IntervalEnd or
    // HandleError re-aligns it.
    for (int32_t j = 0; j < columns; ++j, ++i) {
        try {
            DecodeMcu();
            (this->*m_convert)(j, outRow);
            // No restart marker follows the image's last MCU; without the test against m_total the
            // end marker would be raised as an error.
            if (m_interval && i == m_restartEnd && i + 1 < m_total)
                IntervalEnd(i);
        } catch (const RavBHError& e) {
            // An error in DecodeMcu skips the conversion, so that MCU's pixels keep their earlier
            // contents.
            try {
                HandleError(e, i, ok);
            } catch (const RavBHError&) {
                return false;
            }
        }
    }
    return true;
}

// Grows the written area by one MCU, cut to the output size: at x = 96 with width 100, a 16-wide
// MCU adds 4 columns.
void RavBHJYCbCr422Decoder::UpdateWrittenRect(int32_t x, int32_t y)
{
    const int32_t w = std::min(m_outWidth - x, m_mcuOutWidth);
    const int32_t h = std::min(m_outHeight - y, m_mcuOutHeight);
    if (w <= 0 || h <= 0)
        return;
    const RavZRect r(x, y, x + w, y + h);
    if (!m_anyWritten) {
        m_written = r;
        m_anyWritten = true;
    } else {
        m_written.UnionWith(r);
    }
}

// Keeps at most one tile locked and changes it when an MCU falls into another. If locking fails,
// m_tileFailed is set and nullptr returned, and decoding continues without output for that MCU.
uint8_t* RavBHJYCbCr422Decoder::TileAddress(int32_t x0, int32_t y0)
{
    const int32_t tx = m_tccb->XToTileX(x0), ty = m_tccb->YToTileY(y0);
    if (m_tile.IsLocked() && (m_lockedX != tx || m_lockedY != ty)) {
        if (m_tccb->UnlockBlock(&m_tile, true) != 0)
            m_tileFailed = true;
        m_tile = RavZTccbPixelBlock();
        m_lockedX = m_lockedY = -1;
    }
    if (!m_tile.IsLocked()) {
        if (m_tccb->LockBlockWrite(&m_tile, tx, ty, false) != 0 || !m_tile.IsLocked()) {
            m_tile = RavZTccbPixelBlock();
            m_tileFailed = true;
            return nullptr;
        }
        m_lockedX = tx;
        m_lockedY = ty;
    }
    // Offsets count from the tile's corner: with tiles 256 wide, x0 = 300 in tile 1 lies 44
    // pixels, or 176 bytes, into the row.
    return m_tile.m_address +
           4 * ((int64_t{x0} - int64_t{tx} * m_tileWidth) + (int64_t{y0} - int64_t{ty} * m_tileHeight) * m_tileWidth);
}

// Writes one MCU as W by H pixels. Tiles need no clipping because BeginImage accepts only tile
// sizes that are multiples of the MCU size. A DIB has the padded width but only m_outHeight rows,
// so rows are cut there; the ring has room for a full MCU row.
template <int Mode, int Scale, bool Tile>
void RavBHJYCbCr422Decoder::ConvertMcu(int32_t column, int32_t row)
{
    constexpr int LH = LumaH(Mode), LV = LumaV(Mode);
    constexpr int W = 8 * LH / Scale, H = 8 * LV / Scale;
    constexpr int PB = Tile ? 4 : 3;
    const int32_t x0 = column * W, y0 = row * H;
    uint8_t* out;
    int64_t stride;
    int32_t rows = H;
    if constexpr (Tile) {
        out = TileAddress(x0, y0);
        if (!out)
            return;
        stride = int64_t{m_tileWidth} * 4;
    } else {
        if (m_dib)
            rows = std::min(H, m_outHeight - y0);
        if (rows <= 0)
            return;
        out = GetLineAddress(y0);
        if (!out)
            return;
        out += int64_t{x0} * 3;
        stride = m_lineStride;
    }
    // Finds a luma sample across the MCU's blocks: in mode 2, (10, 9) lies in block 1 + 2 = 3 at
    // index 8 + 2 = 10.
    auto Y = [this](int lx, int ly) -> int32_t { return m_pixels[(lx >> 3) + (ly >> 3) * LH][(ly & 7) * 8 + (lx & 7)]; };
    for (int oy = 0; oy < rows; ++oy) {
        uint8_t* p = out + oy * stride;
        for (int ox = 0; ox < W; ++ox, p += PB) {
            int32_t y;
            if constexpr (Scale == 1) {
                y = Y(ox, oy);
            } else if constexpr (Scale == 2) {
                y = Y(2 * ox, 2 * oy) + Y(2 * ox + 1, 2 * oy) + Y(2 * ox, 2 * oy + 1) + Y(2 * ox + 1, 2 * oy + 1);
            } else {
                // Only the upper two rows of each 4 by 4 area are summed, eight samples, so the
                // mean takes a shift by 3.
                y = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 4; ++dx)
                        y += Y(4 * ox + dx, 4 * oy + dy);
            }
            if constexpr (Mode == 10) {
                int32_t g;
                // Samples are quarter units around zero, so each shift combines the mean with a
                // division by 4: four samples need 4 bits, eight need 5. A mean of 400 becomes 100
                // + 128 = 228.
                if constexpr (Scale == 1)
                    g = y / 4 + 128;
                else if constexpr (Scale == 2)
                    g = (y >> 4) + 128;
                else
                    g = (y >> 5) + 128;
                p[0] = p[1] = p[2] = Grey(g);
            } else {
                if constexpr (Scale == 2)
                    y >>= 2;
                else if constexpr (Scale == 4)
                    y >>= 3;
                constexpr int nl = LH * LV;
                const int16_t* cbBlock = m_pixels[nl];
                const int16_t* crBlock = m_pixels[nl + 1];
                int32_t cb, cr;
                if constexpr (Scale == 1) {
                    // Chroma is repeated, not interpolated: in mode 2, pixel (5, 9) uses row 4,
                    // column 2, index 34.
                    const int at = (oy / LV) * 8 + ox / LH;
                    cb = cbBlock[at];
                    cr = crBlock[at];
                } else {
                    constexpr ChromaArea a = AreaOf(Mode, Scale);
                    cb = cr = 0;
                    for (int dy = 0; dy < a.ny; ++dy)
                        for (int dx = 0; dx < a.nx; ++dx) {
                            // Mode 0 at scale 4, pixel (1, 1), reads rows 4 and 5 at columns 2 and
                            // 3: indices 34, 35, 42 and 43.
                            const int at = (a.ym * oy + dy) * 8 + a.xm * ox + dx;
                            cb += cbBlock[at];
                            cr += crBlock[at];
                        }
                    cb >>= a.shift;
                    cr >>= a.shift;
                }
                RavBHJYCbCrPixel(*m_tables, y, cb, cr, p);
            }
            if constexpr (Tile)
                p[3] = 255;
        }
    }
    UpdateWrittenRect(x0, y0);
}

// Collects one DC value per block and writes only when the last column arrives. Each luma block
// becomes one pixel, so in mode 2 an MCU gives two pixels on each of two lines, all sharing one Cb
// and one Cr.
template <int Mode, bool Tile>
void RavBHJYCbCr422Decoder::ConvertDc(int32_t column, int32_t row)
{
    const int32_t arrays = m_blocks;
    // A dequantised DC is eight times the block mean, so halving gives quarter units: coefficient
    // 50 with step 16 makes 800, stored as 400 for a mean of 100.
    for (int32_t a = 0; a < arrays; ++a)
        m_dcRow[a][column] = static_cast<int16_t>((m_dcQuant[m_component[a]] * int32_t{m_coef[a][0]}) >> 1);
    if (column != m_frame->mcusPerRow - 1)
        return;
    constexpr int LH = LumaH(Mode), LV = LumaV(Mode), nl = LH * LV;
    for (int l = 0; l < LV; ++l) {
        const int32_t line = row * LV + l;
        if (line >= m_outHeight)
            break;
        uint8_t* out = Tile ? m_pixelRow[l].data() : GetLineAddress(line);
        if (!out)
            return;
        uint8_t* p = out;
        for (int32_t j = 0; j < m_frame->mcusPerRow; ++j)
            for (int k = 0; k < LH; ++k, p += Tile ? 4 : 3) {
                const int32_t y = m_dcRow[l * LH + k][j];
                if constexpr (Mode == 10) {
                    p[0] = p[1] = p[2] = Grey((y >> 2) + 128);
                } else {
                    RavBHJYCbCrPixel(*m_tables, y, m_dcRow[nl][j], m_dcRow[nl + 1][j], p);
                }
            }
        // Alpha needs no write here, as BeginImage filled the row with 0xFF.
        if constexpr (Tile) {
            if (!m_lineWriter || m_lineWriter->PutLine(out) != 0)
                m_tileFailed = true;
        }
        m_written = RavZRect(0, 0, m_outWidth, line + 1);
        m_anyWritten = true;
    }
}

// Ends the output and returns the written area, empty if there was none. Repeated calls are
// harmless, since the writer and tile lock are dropped the first time; m_written survives until
// the next Setup.
RavZRect RavBHJYCbCr422Decoder::Close()
{
    if (m_lineWriter) {
        if (m_tccb->CloseSequential(m_lineWriter) != 0)
            m_tileFailed = true;
        m_lineWriter = nullptr;
        if (m_anyWritten)
            m_tccb->ExpandValidRect(m_written);
    }
    for (auto& r : m_dcRow)
        std::vector<int16_t>().swap(r);
    for (auto& r : m_pixelRow)
        std::vector<uint8_t>().swap(r);
    if (m_tile.IsLocked()) {
        if (m_tccb->UnlockBlock(&m_tile, true) != 0)
            m_tileFailed = true;
        m_tile = RavZTccbPixelBlock();
        m_lockedX = m_lockedY = -1;
        if (m_anyWritten)
            m_tccb->ExpandValidRect(m_written);
    }
    return m_anyWritten ? m_written : RavZRect();
}

RavBHJYCbCrLineDecoder::RavBHJYCbCrLineDecoder() = default;

RavBHJYCbCrLineDecoder::~RavBHJYCbCrLineDecoder() = default;

uint8_t* RavBHJYCbCrLineDecoder::GetLineAddress(int32_t line)
{
    if (!m_ring.empty())
        return m_ring.data() + int64_t{line & m_ringMask} * m_lineStride;
    return RavBHJYCbCr422Decoder::GetLineAddress(line);
}

bool RavBHJYCbCrLineDecoder::BeginLines(RavBHJReadBuffer* source, const RavBHJScanHeader& scan,
                                        RavBHJFrameHeader& frame, const RavBHJHuffmanTable* dcTables,
                                        const RavBHJHuffmanTable* acTables, int32_t region, int32_t scale,
                                        bool anyColour)
{
    m_ring.clear();
    m_dib = nullptr;
    m_tccb = nullptr;
    m_lineMode = false;
    if (!Setup(source, scan, frame, dcTables, acTables, region, scale, anyColour))
        return false;
    // Rounded up to a multiple of 4: 50 pixels take 150 bytes and a stride of 152.
    m_lineStride = static_cast<int32_t>((3 * int64_t{m_paddedWidth} + 3) & ~int64_t{3});
    m_ringLines = m_mcuOutHeight;
    m_ringMask = m_ringLines - 1;
    m_lineBytes = 3 * m_outWidth;
    if (!Allocate<uint8_t>(m_ring, int64_t{m_ringLines} * m_lineStride, 0) || !SelectConverter(false) ||
        !SizeDcRows()) {
        m_ring.clear();
        m_mode = -1;
        return false;
    }
    m_nextLine = 0;
    m_firstCall = true;
    m_lineMode = true;
    m_ended = false;
    return true;
}

// Exactly one of dib and tccb has to be given. The choice decides between three and four bytes per
// pixel and between the two converter tables; DecodeImage then does the decoding.
bool RavBHJYCbCrLineDecoder::BeginImage(RavBHJReadBuffer* source, const RavBHJScanHeader& scan,
                                        RavBHJFrameHeader& frame, const RavBHJHuffmanTable* dcTables,
                                        const RavBHJHuffmanTable* acTables, int32_t region, RavZDIB* dib,
                                        RavZTccb* tccb, int32_t scale, RavBHJProgressCallback* progress,
                                        bool anyColour)
{
    m_ring.clear();
    m_dib = nullptr;
    m_tccb = nullptr;
    m_lineMode = false;
    if ((dib == nullptr) == (tccb == nullptr))
        return false;
    if (!Setup(source, scan, frame, dcTables, acTables, region, scale, anyColour))
        return false;
    auto fail = [this]() {
        // Close needs m_tccb to release an open writer, so it runs before the pointers are
        // cleared.
        Close();
        m_dib = nullptr;
        m_tccb = nullptr;
        m_mode = -1;
        return false;
    };
    if (dib) {
        const int32_t stride = RavZDIBStride(m_paddedWidth, 24);
        if (stride < 0)
            return fail();
        // Spare bytes behind the image. Below scale 8 they cover the padding rows under the
        // picture: six rows of 152 bytes give 912 + 768 = 1680.
        int64_t slack;
        if (m_scale == 8)
            slack = (m_mode == 1 || m_mode == 2) ? 3 * int64_t{m_outWidth} + 771 : 768;
        else
            slack = int64_t{stride} * (m_paddedHeight - m_outHeight) + 768;
        if (slack > INT32_MAX)
            return fail();
        // The negative height asks for top-down rows, which ConvertMcu relies on when it adds the
        // stride to move down a line.
        if (!dib->CreateInPlace(m_paddedWidth, -m_outHeight, 24, 2, -1, static_cast<uint32_t>(slack))) {
            dib->SetSpareBytes(static_cast<uint32_t>(slack));
            if (!dib->Create(m_paddedWidth, -m_outHeight, 24))
                return fail();
        }
        dib->m_callerWords[0] = 0;
        dib->m_callerWords[1] = 0;
        // Tells the caller how many columns at the right are padding.
        dib->m_callerWords[2] = m_paddedWidth - m_outWidth;
        dib->m_callerWords[3] = 0;
        m_dib = dib;
        m_lineStride = dib->GetStride();
        if (!SelectConverter(false) || !SizeDcRows())
            return fail();
    } else {
        m_tccb = tccb;
        m_tileWidth = tccb->GetTileWidth();
        m_tileHeight = tccb->GetTileHeight();
        if (tccb->GetBytesPerPixel() != 4 || m_tileWidth < 1 || m_tileHeight < 1)
            return fail();
        // Every MCU must lie inside one tile.
        if (m_scale != 8 && (m_tileWidth % m_mcuOutWidth != 0 || m_tileHeight % m_mcuOutHeight != 0))
            return fail();
        m_lineStride = 4 * m_tileWidth;
        if (!SelectConverter(true) || !SizeDcRows())
            return fail();
        // At scale 8 whole lines go through a sequential writer, so ConvertDc locks no tile and
        // the tile size need not fit the MCU.
        if (m_scale == 8) {
            const int64_t pixels = (int64_t{m_outWidth} + 1) & ~int64_t{1};
            for (int l = 0; l < LumaV(m_mode == 10 ? 3 : m_mode); ++l)
                if (!Allocate<uint8_t>(m_pixelRow[l], pixels * 4, 0xFF))
                    return fail();
            m_lineWriter = tccb->OpenSequential(RavZRect(0, 0, m_outWidth, m_outHeight), true, 0, false, 17, nullptr,
                                                nullptr);
            if (!m_lineWriter)
                return fail();
        }
    }
    m_progress = progress;
    return true;
}

// Decodes an MCU row only when the line falls on row 0 of the ring; other lines are already there.
// The returned pointer leads into the ring, so its contents last only until the next MCU row is
// decoded.
uint8_t* RavBHJYCbCrLineDecoder::NextLine()
{
    if (m_firstCall) {
        ResetRestart();
        ResetPredictors();
        m_mcuRowsDone = 0;
        m_mcuIndex = 0;
        m_firstCall = false;
    }
    uint8_t* line = GetLineAddress(m_nextLine);
    if ((m_nextLine & m_ringMask) != 0) {
        ++m_nextLine;
        return line;
    }
    if (m_ended || m_mcuRowsDone >= m_frame->mcuRows)
        return nullptr;
    bool ok = true;
    int64_t i = m_mcuIndex;
    const bool goOn = DecodeRow(m_mcuRowsDone, i, ok);
    ++m_mcuRowsDone;
    m_mcuIndex = i;
    if (!goOn) {
        m_ended = true;
        return nullptr;
    }
    // Skipped damage also gives nullptr, but the MCU row counts as done, so a further call decodes
    // the one after it.
    if (!ok)
        return nullptr;
    ++m_nextLine;
    return line;
}

// A null destination just returns the ring pointer; otherwise m_lineBytes are copied, without the
// stride's padding.
uint8_t* RavBHJYCbCrLineDecoder::ReadLine(void* destination)
{
    if (!m_lineMode)
        return nullptr;
    uint8_t* line = NextLine();
    if (line && destination)
        std::memcpy(destination, line, static_cast<size_t>(m_lineBytes));
    return line;
}

// Runs what BeginImage prepared. Skipped damage makes the result false, yet the remaining rows are
// still decoded; a callback returning false or an error that HandleError throws again ends the
// loop early.
bool RavBHJYCbCrLineDecoder::DecodeImage()
{
    if (m_lineMode || m_mode < 0 || (!m_dib && !m_tccb))
        return false;
    ResetRestart();
    ResetPredictors();
    bool ok = true;
    const int32_t rows = m_frame->mcuRows;
    bool report = m_progress != nullptr;
    if (report && !m_progress->Report(0, rows)) {
        Close();
        return false;
    }
    int64_t i = 0;
    for (int32_t r = 0; r < rows && !m_ended; ++r) {
        if (!DecodeRow(r, i, ok)) {
            ok = false;
            break;
        }
        if (ok && report && !m_progress->Report(r + 1, rows)) {
            ok = false;
            break;
        }
        // Once damage is met the callback is no longer called, so it cannot cancel the rest.
        if (!ok)
            report = false;
    }
    // Close can itself set m_tileFailed when a tile or the writer fails to close, so the flag is
    // read afterwards.
    Close();
    return ok && !m_tileFailed;
}
