// Working image of the GIF writer: up to 1,024 one-byte channels cut into
// rectangular tiles, each tile holding one plane per channel.  A plane takes
// memory only once a value other than its fill value is written into it, so
// uniform areas (an alpha channel nobody sets, an index plane before the
// mapping) cost no pixel memory.
//
// Statuses: 0, -10001 out of range, -10002 bad size or position, -10003 out
// of memory, -10004 bad channel arguments, -10005 bad initial values (the
// names below, defined from the status table).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>
#include "RavZ/foundation/RavZStatus.h"

class RavBTiledPlaneImage {
 public:
  static constexpr int32_t kOutOfRange = RAVZ_ST_POSITION;
  static constexpr int32_t kBadSize = RAVZ_ST_BAD_MODE;
  static constexpr int32_t kNoMemory = RAVZ_ST_ALLOC;
  static constexpr int32_t kBadChannels = RAVZ_ST_OPEN_FAILED;
  static constexpr int32_t kBadInitialValues = RAVZ_ST_NO_PROPERTY;

  RavBTiledPlaneImage() = default;
  RavBTiledPlaneImage(const RavBTiledPlaneImage&) = delete;
  RavBTiledPlaneImage& operator=(const RavBTiledPlaneImage&) = delete;

  // Plane i of every tile starts uniform at initialValues[i] (i below
  // initialCount, when values are given), else 0.  Tile sides are clamped
  // to 4..1024 and brought up to a multiple of 4; the tuning value (stored
  // for the owner) to 0..1000.
  int32_t Setup(int32_t width, int32_t height, const uint8_t* initialValues, int32_t initialCount,
                int32_t channels, int32_t tileWidth, int32_t tileHeight, int32_t tuning);
  // Stores count pixels from (x, y); source pixels are sourceStep bytes
  // apart and their bytes go to channels firstChannel, firstChannel + 1, ...
  // (those that exist).  Rows outside the image store nothing; the span is
  // clipped to the image.
  int32_t WriteRow(int32_t x, int32_t y, const uint8_t* source, int32_t sourceStep, int32_t count,
                   int32_t firstChannel);
  // The reverse of WriteRow, without clipping: a span not inside the image
  // answers kOutOfRange.
  int32_t ReadRow(int32_t x, int32_t y, uint8_t* destination, int32_t destinationStep, int32_t count,
                  int32_t firstChannel) const;
  // Makes the channels uniform at the given values in every tile.
  int32_t SetChannelValue(int32_t firstChannel, int32_t count, const uint8_t* values);
  void MarkClean();

  int32_t GetWidth() const { return m_width; }
  int32_t GetHeight() const { return m_height; }
  int32_t GetChannels() const { return m_channels; }
  int32_t GetTileWidth() const { return m_tileWidth; }
  int32_t GetTileHeight() const { return m_tileHeight; }
  int32_t GetTilesAcross() const { return m_tilesAcross; }
  int32_t GetTilesDown() const { return m_tilesDown; }
  int32_t GetTuning() const { return m_tuning; }
  bool IsDirty() const { return m_dirty; }
  // Left, top, right, bottom (inclusive).
  const int32_t* GetDirtyRect() const { return m_dirtyRect; }
  // Planes that hold storage (memory follows content).
  int64_t CountStoredPlanes() const;

 private:
  struct Plane {
    std::unique_ptr<uint8_t[]> storage;
    uint8_t fill = 0;
  };
  struct Tile {
    std::unique_ptr<Plane[]> planes;
    bool changed = false;
    bool uniform = true;
  };

  void EmptyDirtyRect();

  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_channels = 0;
  int32_t m_tileWidth = 0;
  int32_t m_tileHeight = 0;
  int32_t m_tilesAcross = 0;
  int32_t m_tilesDown = 0;
  int32_t m_tuning = 50;
  int32_t m_dirtyRect[4] = {};
  bool m_dirty = false;
  std::vector<Tile> m_tiles;
};
