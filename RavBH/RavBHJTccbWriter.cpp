/*
 * Turns decoded sample planes into 4-byte pixels and stores them in a tiled image by one of two
 * routes. PutPixels goes through a sequential writer and widens the valid rectangle at once;
 * PutStrip writes into a locked tile and leaves the widening to Finish. Both clip first, convert
 * with ConvertRow and collect their rectangles in m_written. The destructor runs Finish, so the
 * tiled image must outlive the sink.
 */
#include "RavBH/RavBHJTccbWriter.h"

#include "RavBH/RavBHError.h"
#include "RavBH/RavBHXferTable.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbSequential.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

int16_t Sat16(int32_t v)
{
    return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

// High half of a signed 16 x 16 product.
int16_t MulHigh(int16_t a, int16_t b)
{
    // The shift rounds down: 100 * 29032 gives 44, but -1 * 29032 gives -1, where a division by
    // 65536 would give 0.
    return static_cast<int16_t>((int32_t{a} * b) >> 16);
}

// Lets the constructor's initializer list reject a null frame before the converter is built from
// it.
RavBHJFrameHeader& RequireFrame(RavBHJFrameHeader* frame)
{
    if (!frame)
        RavBHError::Error(kRavBHCodeBadTable);
    return *frame;
}

uint8_t ClampByte(int32_t v)
{
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

}  // namespace

RavBHJTccbWriter::RavBHJTccbWriter(RavBHJFrameHeader* frame, RavZTccb* tccb, const char* key, const RavZPoint* offset)
    : RavBHJImageWriter(key),
      m_tccb(tccb),
      m_converter(RequireFrame(frame))
{
    if (!tccb)
        RavBHError::Error(kRavBHCodeBadTable);
    m_width = OutputWidth(*frame);
    m_height = OutputHeight(*frame);
    m_colourCode = m_converter.ColourCode();
    m_tileWidth = tccb->GetTileWidth();
    m_tileHeight = tccb->GetTileHeight();
    if (tccb->GetBytesPerPixel() != 4 || m_tileWidth < 1 || m_tileHeight < 1)
        m_failed = true;
    if (offset)
        m_offset = *offset;
}

RavBHJTccbWriter::~RavBHJTccbWriter()
{
    Finish();
}

void RavBHJTccbWriter::SetMCUGrid(int32_t mcusPerRow, int32_t mcuRows, int32_t mcuWidthBlocks, int32_t mcuHeightBlocks)
{
    // The placement table depends on the grid's dimensions, so it can only be built here and not
    // in the constructor.
    RavBHJImageWriter::SetMCUGrid(mcusPerRow, mcuRows, mcuWidthBlocks, mcuHeightBlocks);
    if (m_hasKey)
        m_placement = RavBHJMakePlacementTable(m_key.c_str(), mcusPerRow, mcuRows);
}

// Converts count pixels starting at sample index at of each plane; planes must have three entries.
void RavBHJTccbWriter::ConvertRow(const int32_t* const* planes, int64_t at, int32_t count, uint8_t* out) const
{
    if (m_mmx && m_colourCode == 1)
        ConvertRowPacked(planes[0] + at, planes[1] + at, planes[2] + at, count, out, 4);
    else
        m_converter.ConvertRow(planes[0] + at, planes[1] + at, planes[2] + at, count, out, 4);
    // Set after the conversion, so the fourth byte is 255 whatever was there before.
    for (int32_t i = 0; i < count; ++i)
        out[4 * i + 3] = 255;
}

void RavBHJTccbWriter::AddWritten(const RavZRect& r)
{
    // The first rectangle replaces the initial one, which therefore never takes part in the union.
    if (!m_anyWritten) {
        m_written = r;
        m_anyWritten = true;
    } else {
        m_written.UnionWith(r);
    }
}

void RavBHJTccbWriter::PutPixels(int32_t x, int32_t y, int32_t width, int32_t rows, const int32_t* const* planes)
{
    // The constructor only marks such an image as failed; this check is what keeps 4-byte pixels
    // from being written to it.
    if (m_tccb->GetBytesPerPixel() != 4)
        return;
    int32_t columns = 0, count = 0;
    if (!Clip(x, y, width, rows, columns, count) || count < 1)
        return;
    const RavZRect rect(x + m_offset.x, y + m_offset.y, x + columns + m_offset.x, y + count + m_offset.y);
    RavZTccbSequential* writer = m_tccb->OpenSequential(rect, true, 0, false, 17, nullptr, nullptr);
    if (!writer)
        return;
    std::vector<uint8_t> line;
    try {
        line.assign(static_cast<size_t>(columns) * 4, 255);
    } catch (const std::bad_alloc&) {
        // The writer is already open, so this early exit has to close it too.
        m_tccb->CloseSequential(writer);
        m_failed = true;
        return;
    }
    bool ok = true;
    for (int32_t i = 0; i < count; ++i) {
        // Source rows are width samples apart even when clipping leaves fewer columns: with width
        // 16 and 10 columns, row 2 starts at sample 32.
        ConvertRow(planes, int64_t{i} * width, columns, line.data());
        ok &= writer->PutLine(line.data()) == 0;
    }
    // The close runs even after a failed line, and its own result counts as well. On failure the
    // rectangle is not recorded as written.
    ok &= m_tccb->CloseSequential(writer) == 0;
    if (!ok) {
        m_failed = true;
        return;
    }
    AddWritten(rect);
    m_tccb->ExpandValidRect(rect);
}

bool RavBHJTccbWriter::HoldTile(int32_t tx, int32_t ty)
{
    if (m_holding && m_heldX == tx && m_heldY == ty)
        return true;
    // There is only one tile block, so the previous tile must be given back before another is
    // locked.
    ReleaseTile();
    if (m_tccb->LockBlockWrite(&m_tile, tx, ty, false) != 0 || !m_tile.IsLocked())
        return false;
    m_holding = true;
    m_heldX = tx;
    m_heldY = ty;
    return true;
}

void RavBHJTccbWriter::ReleaseTile()
{
    if (m_holding && m_tccb->UnlockBlock(&m_tile, true) != 0)
        m_failed = true;
    // Cleared even when the unlock failed, so a tile is never unlocked twice.
    m_holding = false;
    m_heldX = m_heldY = -1;
}

void RavBHJTccbWriter::PutStrip(int32_t x, int32_t y, int32_t width, int32_t rows, const int32_t* const* planes)
{
    if (m_tccb->GetBytesPerPixel() != 4)
        return;
    int32_t columns = 0, count = 0;
    if (!Clip(x, y, width, rows, columns, count) || count < 1)
        return;
    // Pieces of the block in each tile it touches, tile row by tile row.
    for (int32_t top = y; top < y + count;) {
        const int32_t ty = m_tccb->YToTileY(top);
        const int32_t tileTop = m_tccb->TileYToY(ty);
        // The tile's end is summed in 64 bits, so a tile near the top of the 32-bit range cannot
        // wrap.
        const int32_t bottom = static_cast<int32_t>(std::min<int64_t>(int64_t{tileTop} + m_tileHeight, y + count));
        for (int32_t left = x; left < x + columns;) {
            const int32_t tx = m_tccb->XToTileX(left);
            const int32_t tileLeft = m_tccb->TileXToX(tx);
            // For tiles 256 wide starting at 0, a strip at x 250 with 16 columns splits into 250
            // to 256 and 256 to 266.
            const int32_t right =
                static_cast<int32_t>(std::min<int64_t>(int64_t{tileLeft} + m_tileWidth, x + columns));
            if (HoldTile(tx, ty)) {
                for (int32_t row = top; row < bottom; ++row) {
                    // Tile rows follow each other without padding, m_tileWidth pixels of 4 bytes
                    // each.
                    uint8_t* out = m_tile.m_address +
                                   (int64_t{row - tileTop} * m_tileWidth + (left - tileLeft)) * 4;
                    ConvertRow(planes, int64_t{row - y} * width + (left - x), right - left, out);
                }
                AddWritten(RavZRect(left, top, right, bottom));
            } else {
                m_failed = true;
            }
            // Moves on after a failed lock too, so one bad tile costs only its own piece.
            left = right;
        }
        top = bottom;
    }
}

RavZRect RavBHJTccbWriter::Finish()
{
    // A failed unlock is noted here, so the failure state is final only after this call. Calling
    // Finish again is harmless to the tile: none is held then, and the same rectangle is applied
    // once more.
    ReleaseTile();
    if (!m_anyWritten)
        return RavZRect();
    m_tccb->ExpandValidRect(m_written);
    return m_written;
}

void RavBHJTccbWriter::ConvertRowPacked(const int32_t* y, const int32_t* cb, const int32_t* cr, int32_t count,
                                        uint8_t* out, int32_t pixelBytes)
{
    int32_t i = 0;
    // With count 20, pixels 0 to 15 go through the 16-bit steps and 16 to 19 through the loop
    // below. The two can differ by one for negative chroma, as MulHigh rounds down and division
    // rounds toward zero.
    for (; i + 8 <= count; i += 8) {
        for (int32_t k = i; k < i + 8; ++k, out += pixelBytes) {
            const int16_t ys = Sat16(y[k]), cbs = Sat16(cb[k]), crs = Sat16(cr[k]);
            // Samples carry four times their value, centred on 0. For y 400, cb 100, cr 0 this
            // gives 228, then blue 272, green 220 and red 228, stored as 255, 220, 228.
            const int16_t yp = Sat16(ys / 4 + 128);
            const int16_t b = Sat16(yp + MulHigh(cbs, 29032));
            const int16_t r = Sat16(yp + MulHigh(crs, 22970));
            const int16_t g = Sat16(Sat16(yp - MulHigh(cbs, 5638)) - MulHigh(crs, 11700));
            out[0] = ClampByte(b);
            out[1] = ClampByte(g);
            out[2] = ClampByte(r);
        }
    }
    for (; i < count; ++i, out += pixelBytes) {
        const int64_t base = y[i] / 4 + 128;
        // Products are formed in 64 bits, and the clamp to -1..256 before narrowing keeps an
        // out-of-range sum out of range, so ClampByte still yields 0 or 255.
        out[0] = ClampByte(static_cast<int32_t>(std::clamp<int64_t>(base + int64_t{cb[i]} * 29032 / 65536, -1, 256)));
        out[1] = ClampByte(static_cast<int32_t>(std::clamp<int64_t>(
            base + int64_t{cb[i]} * -5638 / 65536 - int64_t{cr[i]} * 11700 / 65536, -1, 256)));
        out[2] = ClampByte(static_cast<int32_t>(std::clamp<int64_t>(base + int64_t{cr[i]} * 22970 / 65536, -1, 256)));
    }
}
