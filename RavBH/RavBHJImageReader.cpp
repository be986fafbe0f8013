/*
 * Feeds the encoder from a private copy of a tiled image, in one of two modes fixed at
 * construction. In block mode ReadBlock finds the tiles under a rectangle, gets them locked
 * through the GetPixelBlock cache, and converts their pixels with the weight tables. In line mode
 * ReadLine pulls stored rows from a line accessor that stays open between calls. Both hold m_lock
 * while they touch the cache or the accessor, and Release lets go of these before it gives the
 * copy back.
 */
#include "RavBH/RavBHJImageReader.h"

#include "RavBH/RavBHError.h"
#include "RavBH/RavBHJEncodeTables.h"
#include "RavBH/RavBHJImageConverter.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbLineAccess.h"
#include "RavZ/tccb/RavZTccbSection.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char kRavBHJImageReaderLockLabel[] = ".\\RavBHJTccbReader";

}  // namespace

RavBHJTccbReader::RavBHJTccbReader(RavZTccb* tccb, const RavZRect* rect, bool lineMode) : m_lineMode(lineMode)
{
    // The code below dereferences tccb, so it relies on Error leaving the constructor by an
    // exception, which Clone catches.
    if (!tccb)
        RavBHError::Error(kRavBHCodeBadHeader);
    m_rect = rect ? *rect : tccb->GetValidRect();
    m_copy = tccb->Clone(-1, 0, nullptr);
    if (!m_copy)
        RavBHError::Error(kRavBHCodeBadHeader);
    m_tileWidth = m_copy->GetTileWidth();
    m_tileHeight = m_copy->GetTileHeight();
    m_bytesPerPixel = m_copy->GetBytesPerPixel();
    if (lineMode) {
        m_lines = std::make_unique<RavZTccbLineAccess>();
        // The cache size stays 0 in line mode, so ReleaseAll has no tiles to visit and ReadBlock
        // must not reach the cache.
        return;
    }
    // The size tests come first because they also guard the divisions by zero. With 256 x 256
    // tiles, a rectangle starting at (512, 0) is aligned and one starting at (8, 0) is not.
    m_aligned = m_tileWidth > 0 && m_tileHeight > 0 && m_tileWidth % 16 == 0 && m_tileHeight % 16 == 0 &&
                m_rect.left % m_tileWidth == 0 && m_rect.top % m_tileHeight == 0;
    m_cacheSize = m_aligned ? 4 : 8;
    for (int32_t i = 0; i < m_cacheSize; ++i)
        m_order[i] = i;
}

RavBHJTccbReader::~RavBHJTccbReader() { Release(); }

void RavBHJTccbReader::Release()
{
    // Tiles and accessor refer to the copy, so they are let go before it is released. ReleaseAll
    // takes the lock itself and must not be called with it held.
    ReleaseAll();
    m_lines.reset();
    if (m_copy) {
        if (RavZTccbSection* section = m_copy->GetSection())
            section->ReleaseTccb(m_copy);
        m_copy = nullptr;
    }
}

void RavBHJTccbReader::ReleaseAll()
{
    RavZSemaphoreXSpinLock guard(&m_lock, __LINE__, kRavBHJImageReaderLockLabel);
    for (int32_t i = 0; i < m_cacheSize; ++i) {
        CachedTile& t = m_cache[i];
        if (t.used && m_copy)
            m_copy->UnlockBlock(&t.block, false);
        t.used = false;
    }
    if (m_lines && m_lines->IsOpen())
        m_lines->Close();
    m_lineRow = -1;
}

int16_t RavBHJTccbReader::LockTile(RavZTccbPixelBlock* block, int32_t tileX, int32_t tileY)
{
    return m_copy->LockBlockRead(block, tileX, tileY);
}

// Returns the address of a locked tile, or null if it cannot be locked. The caller holds m_lock
// and must finish with the address before asking for another tile, since that call may evict this
// one. m_order stays a permutation of the record indices with the used records in front, so the
// search can stop at the first unused one.
const uint8_t* RavBHJTccbReader::GetPixelBlock(int32_t tileX, int32_t tileY)
{
    int32_t pos = 0;
    for (; pos < m_cacheSize; ++pos) {
        CachedTile& t = m_cache[m_order[pos]];
        if (!t.used)
            break;
        if (t.tileX == tileX && t.tileY == tileY) {
            const int32_t index = m_order[pos];
            // Moves the hit to the front: with order 2, 0, 1, 3 and a hit at position 2, the
            // result is 1, 2, 0, 3.
            std::memmove(m_order + 1, m_order, sizeof(int32_t) * pos);
            m_order[0] = index;
            return t.block.m_address;
        }
    }
    // The first free record, else the least recently used one.
    if (pos == m_cacheSize)
        pos = m_cacheSize - 1;
    const int32_t index = m_order[pos];
    CachedTile& t = m_cache[index];
    if (t.used) {
        m_copy->UnlockBlock(&t.block, false);
        // Cleared before the new lock is tried, so that after a failure the record counts as free
        // and its old tile is not unlocked twice.
        t.used = false;
    }
    if (LockTile(&t.block, tileX, tileY) != 0 || !t.block.m_address)
        return nullptr;
    t.used = true;
    t.tileX = tileX;
    t.tileY = tileY;
    std::memmove(m_order + 1, m_order, sizeof(int32_t) * pos);
    m_order[0] = index;
    return t.block.m_address;
}

void RavBHJTccbReader::ReadBlock(int32_t x, int32_t y, int32_t width, int32_t height, int32_t component,
                                 int32_t* destination)
{
    if (!destination || width <= 0 || height <= 0)
        return;
    const size_t total = static_cast<size_t>(width) * static_cast<size_t>(height);
    const int64_t rw = int64_t{m_rect.right} - m_rect.left, rh = int64_t{m_rect.bottom} - m_rect.top;
    // A block that starts outside the rectangle becomes zeros. Pixels under 3 bytes are refused
    // because the conversion reads s[0] to s[2]. Past this test cols and rows are at least 1,
    // which the padding at the end needs.
    if (m_lineMode || m_bytesPerPixel < 3 || x < 0 || y < 0 || x >= rw || y >= rh) {
        std::fill_n(destination, total, 0);
        return;
    }
    const int32_t cols = static_cast<int32_t>(std::min<int64_t>(width, rw - x));
    const int32_t rows = static_cast<int32_t>(std::min<int64_t>(height, rh - y));
    const RavBHJInputWeights w = RavBHJImageConverter::InputWeights(component);
    const int32_t* tr = w.r;
    const int32_t* tg = w.g;
    const int32_t* tb = w.b;
    const int32_t bias = w.bias;
    const int32_t bpp = m_bytesPerPixel;
    const size_t tileRow = static_cast<size_t>(m_tileWidth) * static_cast<size_t>(bpp);

    // Held until the block is finished, so that ReleaseAll cannot unlock a tile while its pixels
    // are being read.
    RavZSemaphoreXSpinLock guard(&m_lock, __LINE__, kRavBHJImageReaderLockLabel);
    // Pieces by tile: a block on an aligned reader lies in one tile; other
    // blocks are cut at tile borders.
    const int32_t ax = m_rect.left + x, ay = m_rect.top + y;
    auto convert = [&](const uint8_t* tile, int32_t offX, int32_t offY, int32_t px, int32_t py, int32_t pieceCols,
                       int32_t pieceRows) {
        for (int32_t r = 0; r < pieceRows; ++r) {
            const uint8_t* s = tile + static_cast<size_t>(offY + r) * tileRow + static_cast<size_t>(offX) * bpp;
            // Rows are width samples apart even when fewer columns are converted; the gap is
            // padded later.
            int32_t* d = destination + static_cast<size_t>(py + r) * width + px;
            if (bpp == 4) {
                for (int32_t c = 0; c < pieceCols; ++c, s += 4)
                    d[c] = tr[s[2]] + tg[s[1]] + tb[s[0]] + bias;
            } else {
                for (int32_t c = 0; c < pieceCols; ++c, s += bpp)
                    d[c] = tr[s[2]] + tg[s[1]] + tb[s[0]] + bias;
            }
        }
    };
    int32_t tileX = 0, tileY = 0, offX = 0, offY = 0;
    m_copy->PointToTile(ax, ay, &tileX, &tileY, &offX, &offY);
    if (offX + cols <= m_tileWidth && offY + rows <= m_tileHeight) {
        // One tile holds the whole block (always so on an aligned reader).
        const uint8_t* tile = GetPixelBlock(tileX, tileY);
        if (tile) {
            convert(tile, offX, offY, 0, 0, cols, rows);
        } else {
            // The encode fails; the block is cleared rather than left
            // holding whatever the destination held.
            MarkFailed();
            std::fill_n(destination, total, 0);
        }
    } else {
        for (int32_t py = 0; py < rows;) {
            m_copy->PointToTile(ax, ay + py, &tileX, &tileY, &offX, &offY);
            // Taken before the inner loop, which overwrites offX and offY. Columns are cut the
            // same way: with 256-pixel tiles, 16 columns from offset 250 split into 6 and 10.
            const int32_t pieceRows = std::min(rows - py, m_tileHeight - offY);
            for (int32_t px = 0; px < cols;) {
                m_copy->PointToTile(ax + px, ay + py, &tileX, &tileY, &offX, &offY);
                const int32_t pieceCols = std::min(cols - px, m_tileWidth - offX);
                const uint8_t* tile = GetPixelBlock(tileX, tileY);
                if (tile) {
                    convert(tile, offX, offY, px, py, pieceCols, pieceRows);
                } else {
                    // Only this piece is zeroed and the loop goes on, so the failure shows in
                    // Failed() and not in a return value.
                    MarkFailed();
                    for (int32_t r = 0; r < pieceRows; ++r)
                        std::fill_n(destination + static_cast<size_t>(py + r) * width + px, pieceCols, 0);
                }
                px += pieceCols;
            }
            py += pieceRows;
        }
    }
    // Short rows repeat their last sample; missing rows repeat the last row.
    if (cols < width)
        for (int32_t r = 0; r < rows; ++r) {
            int32_t* d = destination + static_cast<size_t>(r) * width;
            std::fill(d + cols, d + width, d[cols - 1]);
        }
    // Runs after the columns are padded, so the copied row is already full width and the bottom
    // right corner gets filled. In a 20-pixel-wide rectangle, a 16-wide block at x = 16 repeats
    // its column 3 in columns 4 to 15.
    for (int32_t r = rows; r < height; ++r)
        std::copy_n(destination + static_cast<size_t>(rows - 1) * width, width,
                    destination + static_cast<size_t>(r) * width);
}

bool RavBHJTccbReader::GetFrameHeader(RavBHJFrameHeader* header)
{
    if (!header)
        return false;
    RavBHJFrameHeader& f = *header;
    const int64_t rw = int64_t{m_rect.right} - m_rect.left, rh = int64_t{m_rect.bottom} - m_rect.top;
    f.width = static_cast<int32_t>(std::clamp<int64_t>(rw, 0, INT32_MAX));
    f.height = static_cast<int32_t>(std::clamp<int64_t>(rh, 0, INT32_MAX));
    auto component = [&f](int i, int32_t id, int32_t table, int32_t quant, int32_t ratio) {
        RavBHJFrameComponent& c = f.comp[i];
        c.id = id;
        c.dcTable = c.acTable = table;
        c.quantTable = quant;
        c.expandH = c.expandV = ratio;
    };
    switch (m_bytesPerPixel) {
    case 4:
        f.precision = 8;
        f.components = 3;
        f.colourCode = 1;
        component(0, 1, 0, 0, 1);
        component(1, 2, 1, 1, 2);
        component(2, 3, 1, 1, 2);
        std::copy_n(kRavBHJLumaQuant, 64, f.baseQuant[0]);
        std::copy_n(kRavBHJChromaQuant, 64, f.baseQuant[1]);
        f.quantTables = 2;
        // The second density value goes to X and the first to Y.
        f.densityX = m_secondDensity;
        f.densityY = m_firstDensity;
        break;
    case 6:
        f.precision = 16;
        f.components = 3;
        f.colourCode = 3;
        component(0, 1, 0, 0, 1);
        component(1, 2, 1, 0, 1);
        component(2, 3, 2, 0, 1);
        break;
    case 2:
        f.precision = 16;
        f.components = 2;
        f.colourCode = 5;
        f.width /= 2;
        component(0, 1, 0, 0, 1);
        component(1, 2, 1, 0, 1);
        break;
    // Other pixel sizes set only width and height, yet the call still returns true.
    default:
        break;
    }
    return true;
}

int16_t RavBHJTccbReader::ReadLine(int32_t row, void* destination)
{
    const int64_t rh = int64_t{m_rect.bottom} - m_rect.top;
    if (!destination || !m_lineMode || !m_lines || row < 0 || row >= rh)
        return -1;
    RavZSemaphoreXSpinLock guard(&m_lock, __LINE__, kRavBHJImageReaderLockLabel);
    // Rows read in order share one open accessor: 0, 1, 2 need a single Open, while a jump to 7
    // closes it and opens a window whose top is row 7. After a failure m_lineRow is -1, which
    // matches no valid row, so the next call opens afresh.
    if (!m_lines->IsOpen() || row != m_lineRow) {
        if (m_lines->IsOpen())
            m_lines->Close();
        const RavZRect window(m_rect.left, m_rect.top + row, m_rect.right, m_rect.bottom);
        const int16_t status = m_lines->Open(m_copy, 1, false, &window);
        if (status != 0) {
            m_lineRow = -1;
            return status;
        }
        m_lineRow = row;
    }
    const int16_t status = m_lines->GetLine(destination);
    m_lineRow = status == 0 ? row + 1 : -1;
    return status;
}

std::unique_ptr<RavBHJImageReader> RavBHJTccbReader::Clone()
{
    try {
        // The new reader copies m_copy again and has its own cache, lock and line position. Its
        // failure flag starts clear and is separate, so a failure in a clone has to be checked on
        // that clone.
        auto clone = std::make_unique<RavBHJTccbReader>(m_copy, &m_rect, m_lineMode);
        clone->SetDensity(m_firstDensity, m_secondDensity);
        return clone;
    } catch (const RavBHError&) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
