/*
 * Keeps a writer's optional key, with null distinct from empty, and its MCU size in pixels (2
 * blocks give 16), and clips rectangles to the image.
 */
#include "RavBH/RavBHJImageWriter.h"

#include <algorithm>

RavBHJImageWriter::RavBHJImageWriter(const char* key)
{
    if (key) {
        m_hasKey = true;
        m_key = key;
    }
}

RavBHJImageWriter::~RavBHJImageWriter() = default;

void RavBHJImageWriter::SetMCUGrid(int32_t mcusPerRow, int32_t mcuRows, int32_t mcuWidthBlocks,
                                   int32_t mcuHeightBlocks)
{
    m_mcusPerRow = mcusPerRow;
    m_mcuRows = mcuRows;
    m_mcuWidth = mcuWidthBlocks * 8;
    m_mcuHeight = mcuHeightBlocks * 8;
}

// At x = 10 in a 20-pixel-wide image, a width of 16 becomes 10. Starting at the right edge fails,
// but zero rows at the bottom edge succeed.
bool RavBHJImageWriter::Clip(int32_t x, int32_t y, int32_t width, int32_t rows, int32_t& columns,
                             int32_t& clippedRows) const
{
    if (x < 0 || y < 0 || width < 1 || rows < 0)
        return false;
    columns = static_cast<int32_t>(std::min<int64_t>(width, int64_t{m_width} - x));
    clippedRows = static_cast<int32_t>(std::min<int64_t>(rows, int64_t{m_height} - y));
    return columns >= 1 && clippedRows >= 0;
}
