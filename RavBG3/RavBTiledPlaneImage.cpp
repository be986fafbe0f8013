/*
 * Keeps an image as a grid of tiles whose planes are either one fill value or a full byte array.
 * Setup lays out the grid with fills only; WriteRow splits a row at the tile borders and gives a
 * plane its array when a differing value arrives, while ReadRow splits the same way and answers
 * from the array or the fill. Writes also widen a dirty rectangle and flag the tiles they store
 * into, until MarkClean resets both. Setup has to succeed before rows can be stored, since the
 * initial size is 0 by 0.
 */
#include "RavBG3/RavBTiledPlaneImage.h"

#include <climits>
#include <cstring>
#include <new>

namespace {

// Clamps first, then rounds up: 1 gives 4, 5 gives 8 and 2000 gives 1024. The upper limit is
// itself a multiple of 4, so rounding can't pass it.
int32_t TileSide(int32_t side) {
  if (side < 4) side = 4;
  if (side > 1024) side = 1024;
  return (side + 3) / 4 * 4;
}

}  // namespace

void RavBTiledPlaneImage::EmptyDirtyRect() {
  // An inverted rectangle is the empty one: the comparisons in WriteRow then replace all four
  // sides with the first span written.
  m_dirtyRect[0] = m_dirtyRect[1] = INT32_MAX;
  m_dirtyRect[2] = m_dirtyRect[3] = INT32_MIN;
}

int32_t RavBTiledPlaneImage::Setup(int32_t width, int32_t height, const uint8_t* initialValues,
                                   int32_t initialCount, int32_t channels, int32_t tileWidth, int32_t tileHeight,
                                   int32_t tuning) {
  if (width < 1 || height < 1) return kBadSize;
  if (channels < 1 || channels > 1024) return kBadChannels;
  if (initialValues != nullptr && initialCount <= 0) return kBadInitialValues;
  const int32_t tw = TileSide(tileWidth);
  const int32_t th = TileSide(tileHeight);
  // Rounded up so that a partial last tile counts: width 100 with 64-pixel tiles gives (100 + 63)
  // / 64 = 2. The sum is made in 64 bits because a width near INT32_MAX would overflow.
  const int32_t across = static_cast<int32_t>((int64_t{width} + tw - 1) / tw);
  const int32_t down = static_cast<int32_t>((int64_t{height} + th - 1) / th);
  // Built aside and swapped in only when complete, so running out of memory leaves the present
  // image and its sizes untouched.
  std::vector<Tile> tiles;
  try {
    tiles.resize(static_cast<size_t>(across) * static_cast<size_t>(down));
    for (Tile& tile : tiles) {
      tile.planes.reset(new Plane[static_cast<size_t>(channels)]);
      for (int32_t i = 0; i < channels; ++i) {
        tile.planes[static_cast<size_t>(i)].fill =
            initialValues != nullptr && i < initialCount ? initialValues[i] : 0;
      }
      tile.changed = true;
      tile.uniform = true;
    }
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  m_tiles.swap(tiles);
  m_width = width;
  m_height = height;
  m_channels = channels;
  m_tileWidth = tw;
  m_tileHeight = th;
  m_tilesAcross = across;
  m_tilesDown = down;
  m_tuning = tuning < 0 ? 0 : tuning > 1000 ? 1000 : tuning;
  // A new image counts as changed everywhere, so the rectangle covers all of it.
  m_dirtyRect[0] = 0;
  m_dirtyRect[1] = 0;
  m_dirtyRect[2] = width - 1;
  m_dirtyRect[3] = height - 1;
  m_dirty = true;
  return 0;
}

int32_t RavBTiledPlaneImage::WriteRow(int32_t x, int32_t y, const uint8_t* source, int32_t sourceStep,
                                      int32_t count, int32_t firstChannel) {
  if (count <= 0 || y < 0 || y >= m_height) return 0;
  if (source == nullptr || sourceStep < 1 || firstChannel < 0 || firstChannel >= m_channels) return kBadChannels;
  // 64-bit ends keep x + count from overflowing before the span is clipped.
  int64_t start = x;
  int64_t end = int64_t{x} + count;  // exclusive
  if (start < 0) {
    // The source skips the pixels left of the image: x = -3 with a step of 4 moves it on by 12
    // bytes, so the remaining pixels keep their columns.
    source += static_cast<size_t>(-start) * static_cast<size_t>(sourceStep);
    start = 0;
  }
  if (end > m_width) end = m_width;
  if (start >= end) return 0;
  // A step of 4 starting at channel 2 of 5 stores min(4, 3) = 3 channels; the fourth byte of the
  // pixel is ignored.
  const int32_t channels = sourceStep < m_channels - firstChannel ? sourceStep : m_channels - firstChannel;
  const int32_t x0 = static_cast<int32_t>(start);
  const int32_t x1 = static_cast<int32_t>(end) - 1;
  // The rectangle grows before anything is stored, so it also covers pixels equal to the fill and
  // a row that ends in kNoMemory.
  if (x0 < m_dirtyRect[0]) m_dirtyRect[0] = x0;
  if (y < m_dirtyRect[1]) m_dirtyRect[1] = y;
  if (x1 > m_dirtyRect[2]) m_dirtyRect[2] = x1;
  if (y > m_dirtyRect[3]) m_dirtyRect[3] = y;
  m_dirty = true;
  const size_t area = static_cast<size_t>(m_tileWidth) * static_cast<size_t>(m_tileHeight);
  const int32_t rowInTile = y % m_tileHeight;
  Tile* tileRow = m_tiles.data() + static_cast<size_t>(y / m_tileHeight) * static_cast<size_t>(m_tilesAcross);
  for (int32_t tx = x0 / m_tileWidth; tx <= x1 / m_tileWidth; ++tx) {
    Tile& tile = tileRow[tx];
    // The part of the row inside this tile, both ends inclusive. Columns 60 to 130 with 64-pixel
    // tiles split into 60..63, 64..127 and 128..130.
    const int32_t spanStart = tx * m_tileWidth > x0 ? tx * m_tileWidth : x0;
    const int32_t spanEnd = (tx + 1) * m_tileWidth - 1 < x1 ? (tx + 1) * m_tileWidth - 1 : x1;
    const uint8_t* from = source + static_cast<size_t>(spanStart - x0) * static_cast<size_t>(sourceStep);
    const size_t offset = static_cast<size_t>(rowInTile) * static_cast<size_t>(m_tileWidth) +
                          static_cast<size_t>(spanStart % m_tileWidth);
    for (int32_t c = 0; c < channels; ++c) {
      Plane& plane = tile.planes[static_cast<size_t>(firstChannel + c)];
      // A plane without storage is compared with its fill first; if the whole span matches, there
      // is nothing to store and no memory is taken.
      if (plane.storage == nullptr) {
        bool same = true;
        for (int32_t i = 0; i <= spanEnd - spanStart && same; ++i) {
          same = from[static_cast<size_t>(i) * static_cast<size_t>(sourceStep) + static_cast<size_t>(c)] == plane.fill;
        }
        if (same) continue;
        plane.storage.reset(new (std::nothrow) uint8_t[area]);
        // The plane stays uniform here, but tiles and channels handled earlier in this row keep
        // their new values.
        if (plane.storage == nullptr) return kNoMemory;
        // The pixels outside this span must go on reading as the fill value once the array takes
        // over.
        std::memset(plane.storage.get(), plane.fill, area);
      }
      uint8_t* to = plane.storage.get() + offset;
      for (int32_t i = 0; i <= spanEnd - spanStart; ++i) {
        to[i] = from[static_cast<size_t>(i) * static_cast<size_t>(sourceStep) + static_cast<size_t>(c)];
      }
    }
    tile.changed = true;
    tile.uniform = false;
  }
  return 0;
}

int32_t RavBTiledPlaneImage::ReadRow(int32_t x, int32_t y, uint8_t* destination, int32_t destinationStep,
                                     int32_t count, int32_t firstChannel) const {
  // The 64-bit sum keeps a large count from wrapping past the test. An empty span inside the image
  // succeeds even with a null destination.
  if (x < 0 || y < 0 || y >= m_height || count < 0 || int64_t{x} + count > m_width) return kOutOfRange;
  if (count == 0) return 0;
  if (destination == nullptr || destinationStep < 1 || firstChannel < 0 || firstChannel >= m_channels) {
    return kBadChannels;
  }
  const int32_t channels =
      destinationStep < m_channels - firstChannel ? destinationStep : m_channels - firstChannel;
  const int32_t x1 = x + count - 1;
  const int32_t rowInTile = y % m_tileHeight;
  const Tile* tileRow = m_tiles.data() + static_cast<size_t>(y / m_tileHeight) * static_cast<size_t>(m_tilesAcross);
  for (int32_t tx = x / m_tileWidth; tx <= x1 / m_tileWidth; ++tx) {
    const Tile& tile = tileRow[tx];
    const int32_t spanStart = tx * m_tileWidth > x ? tx * m_tileWidth : x;
    const int32_t spanEnd = (tx + 1) * m_tileWidth - 1 < x1 ? (tx + 1) * m_tileWidth - 1 : x1;
    uint8_t* to = destination + static_cast<size_t>(spanStart - x) * static_cast<size_t>(destinationStep);
    const size_t offset = static_cast<size_t>(rowInTile) * static_cast<size_t>(m_tileWidth) +
                          static_cast<size_t>(spanStart % m_tileWidth);
    for (int32_t c = 0; c < channels; ++c) {
      const Plane& plane = tile.planes[static_cast<size_t>(firstChannel + c)];
      // A plane without storage has no array to point into, so null here stands for the fill value
      // in the loop below.
      const uint8_t* from = plane.storage != nullptr ? plane.storage.get() + offset : nullptr;
      for (int32_t i = 0; i <= spanEnd - spanStart; ++i) {
        to[static_cast<size_t>(i) * static_cast<size_t>(destinationStep) + static_cast<size_t>(c)] =
            from != nullptr ? from[i] : plane.fill;
      }
    }
  }
  return 0;
}

int32_t RavBTiledPlaneImage::SetChannelValue(int32_t firstChannel, int32_t count, const uint8_t* values) {
  if (count <= 0 || firstChannel < 0 || int64_t{firstChannel} + count > m_channels || values == nullptr) {
    return kBadChannels;
  }
  for (Tile& tile : m_tiles) {
    for (int32_t c = 0; c < count; ++c) {
      Plane& plane = tile.planes[static_cast<size_t>(firstChannel + c)];
      // Dropping the array is what makes the new fill visible, because stored bytes take
      // precedence over the fill when reading.
      plane.storage.reset();
      plane.fill = values[c];
    }
    tile.changed = true;
    tile.uniform = true;
  }
  return 0;
}

void RavBTiledPlaneImage::MarkClean() {
  for (Tile& tile : m_tiles) tile.changed = false;
  EmptyDirtyRect();
  m_dirty = false;
}

int64_t RavBTiledPlaneImage::CountStoredPlanes() const {
  int64_t count = 0;
  for (const Tile& tile : m_tiles) {
    for (int32_t c = 0; c < m_channels; ++c) count += tile.planes[static_cast<size_t>(c)].storage != nullptr ? 1 : 0;
  }
  return count;
}
