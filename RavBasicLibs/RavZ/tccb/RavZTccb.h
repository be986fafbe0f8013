// Tiled cached image buffer (Tccb): one image of any pixel size as a grid of
// equal tiles, one block of the section's virtual memory per tile.  Only
// written tiles have handles; every other tile reads as the shared fill
// block.  Blocks are reference counted, so copies share tiles until a write
// (copy on write).  Tccbs are created and destroyed by their section and
// shared through RavZObjContainer<RavZTccb>.
//
// Lock order: the Tccb's lock, the section's lock, the memory object's lock,
// the pool's lock.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZListElement.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZRect.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"
#include "RavZ/tccb/RavZTccbBlock.h"
#include "RavZ/tccb/RavZTccbPixelBlock.h"
#include "RavZ/foundation/RavZStatus.h"

class RavZTccb;
class RavZTccbSection;
class RavZTccbSequential;
class RavZDupPointerMap;
class RavZFileFormat;
class RavZProgress;

// Status codes of the tiled buffers.
inline constexpr int16_t RAVZ_TCCB_ERR_NOT_LISTED = RAVZ_ST_TCCB_NOT_LISTED;
inline constexpr int16_t RAVZ_TCCB_ERR_PIXEL_SIZE = RAVZ_ST_TCCB_PIXEL_SIZE;
inline constexpr int16_t RAVZ_TCCB_ERR_PIN = RAVZ_ST_TCCB_PIN;
inline constexpr int16_t RAVZ_TCCB_ERR_SIZES_DIFFER = RAVZ_ST_TCCB_SIZES_DIFFER;
inline constexpr int16_t RAVZ_TCCB_ERR_READING = RAVZ_ST_TCCB_READING;
inline constexpr int16_t RAVZ_TCCB_ERR_NOT_LOCKED = RAVZ_ST_TCCB_NOT_LOCKED;
inline constexpr int16_t RAVZ_TCCB_ERR_SEQUENTIAL = RAVZ_ST_TCCB_SEQUENTIAL;

// The tile coordinate pair that selects the fill block itself.
inline constexpr int32_t RAVZ_TCCB_FILL_TILE = INT32_MIN;

using RavZTccbReleaseCallback = int16_t (*)(void* user, RavZTccb* tccb);

// Floor division and its products, in 64 bits so that no coordinate
// overflows; results are saturated to 32 bits.
int32_t RavZTccbFloorDiv(int64_t a, int64_t b) noexcept;
int32_t RavZTccbCeilDiv(int64_t a, int64_t b) noexcept;
int32_t RavZTccbSaturate(int64_t v) noexcept;

// Alpha tests of a tile of 4-byte pixels: whether byte 3 of every pixel is
// 255 (opaque) or 0 (clear).  Pixels are taken in groups of eight, then one
// by one for the rest of a narrow tile.
bool RavZAllAlphaOpaque(int32_t tileWidth, int32_t tileHeight, const void* tile);
bool RavZAllAlphaClear(int32_t tileWidth, int32_t tileHeight, const void* tile);

class RavZTccb : private RavZListElement, public RavZObjContents, private RavZTccbBlock {
 public:
  RavZTccb(RavZTccbSection* section, int32_t id, const char* name);
  ~RavZTccb() override;
  RavZTccb(const RavZTccb&) = delete;
  RavZTccb& operator=(const RavZTccb&) = delete;

  int16_t Init(int32_t bytesPerPixel, const void* pattern, int32_t patternLength, int32_t fillHandle);

  // Release.
  void Free();
  bool CanDelete() override;

  // Valid rectangle.
  RavZRect GetValidRect() const;
  void ExpandValidRect(const RavZRect& r) { ExpandValidRect(r.left, r.top, r.right, r.bottom); }
  void ExpandValidRect(int32_t left, int32_t top, int32_t right, int32_t bottom);

  // Coordinates (floor division, also for negative values).
  int32_t XToTileX(int32_t x) const noexcept { return RavZTccbFloorDiv(x, m_tileWidth); }
  int32_t YToTileY(int32_t y) const noexcept { return RavZTccbFloorDiv(y, m_tileHeight); }
  int32_t TileXToX(int32_t c) const noexcept { return RavZTccbSaturate(static_cast<int64_t>(c) * m_tileWidth); }
  int32_t TileYToY(int32_t r) const noexcept { return RavZTccbSaturate(static_cast<int64_t>(r) * m_tileHeight); }
  void PointToTile(int32_t x, int32_t y, int32_t* tileX, int32_t* tileY, int32_t* offsetX, int32_t* offsetY) const;
  void RectToTileRect(const RavZRect& r, RavZRect* out) const;
  RavZRect RectToTileRect(const RavZRect& r) const;
  RavZRect RectToInnerTileRect(const RavZRect& r) const;
  RavZRect TileRectToRect(const RavZRect& t) const;

  // Tile locks.
  int16_t LockBlockRead(RavZTccbPixelBlock* block, int32_t x, int32_t y);
  int16_t LockBlockWrite(RavZTccbPixelBlock* block, int32_t x, int32_t y, bool noCopy);
  int16_t UnlockBlock(RavZTccbPixelBlock* block, bool commit);
  int32_t GetBlockHandle(int32_t x, int32_t y);
  int16_t GetPixel(int32_t x, int32_t y, void* out);
  int16_t CopyRectToBuffer(const RavZRect& src, const RavZRect& dst, void* buffer, int32_t width, int32_t height);

  // Memory pressure and merging.
  int16_t Reserve(int32_t n);
  int16_t ReserveRect(const RavZRect& r, int32_t bytesPerPixel);
  int16_t Optimize(const RavZRect* rect, bool includePagedOut, RavZDupPointerMap* map);
  int16_t OptimizeWith(RavZTccb* other, const RavZRect* rect, bool collect, bool includePagedOut,
                       const RavZRect* otherRect, RavZDupPointerMap* map);
  // Sets the callback the section's purge asks to give this Tccb up, and a
  // new serial (older registrations are asked first).  Written under the
  // section's lock, which the purge holds while it reads them; so it must not
  // be called by a thread that already holds the section's lock (the Tccb's
  // lock comes first), nor from inside a purge callback.
  int16_t SetReleaseCallback(RavZTccbReleaseCallback callback, void* user);

  // Copies.
  int16_t Dup(RavZTccb* source);
  int16_t DupRect(RavZTccb* source, const RavZRect& rect, bool clearOutside);
  RavZTccb* Clone(int32_t index, int32_t id, const char* name);
  // A new Tccb in this one's section holding rect of this one: same pixel
  // and tile size, valid rectangle this one's clipped to rect (an empty
  // overlap leaves it empty), copies of the tiles that meet rect.  Listed at
  // index (negative: at the end); an id below 1 or no name takes this one's.
  // Null for an index beyond the section's count or a failed copy.
  RavZTccb* CreateCopyRect(const RavZRect& rect, int32_t index, int32_t id, const char* name);
  RavZTccb* CreateLike(int32_t index, int32_t id, const char* name);
  RavZTccb* CreateTccb(int32_t bytesPerPixel, const void* pattern, int32_t patternLength, int32_t index, int32_t id,
                       const char* name);

  // Sequential line access.
  RavZTccbSequential* OpenSequential(const RavZRect& rect, bool write, uint8_t mergeMode, bool forceCombine,
                                     int32_t op, const uint32_t* opValue, void* opObject);
  // Ends the Sequential; for a writer, the status of writing its last band.
  int16_t CloseSequential(RavZTccbSequential* sequential);

  // Chunk-file payload: this Tccb written at the file's position, or a new
  // Tccb of this Tccb's section read from it (see RavZTccbSection).
  int16_t WriteToFile(RavZFileFormat* file, int32_t type, RavZProgress* progress, void* layerInfo,
                      RavZDupPointerMap* map);
  RavZTccb* LoadFromFile(RavZFileFormat* file, uint8_t mergeMode, int32_t index, int32_t id, const char* name,
                         RavZProgress* progress, RavZDupPointerMap* map);

  // Alpha class of a tile of 4-byte pixels: 0 not classified (other pixel
  // sizes, no block), 1 mixed, 2 every alpha 0, 3 every alpha 255.  The class
  // is kept with the tile's block until the block is written; an absent tile
  // has its fill's class.
  uint8_t GetTileAlphaClass(int32_t x, int32_t y);
  // The common class of a rectangle of tiles (right and bottom exclusive): 2
  // or 3 when every tile has it, 1 when they differ or the first is mixed, 0
  // for an empty rectangle or an unclassified first tile.
  uint8_t GetTileRectAlphaClass(const RavZRect& tiles);

  // Accessors.
  RavZTccbSection* GetSection() const noexcept { return m_section; }
  int32_t GetBytesPerPixel() const noexcept { return m_bytesPerPixel; }
  int32_t GetTileWidth() const noexcept { return m_tileWidth; }
  int32_t GetTileHeight() const noexcept { return m_tileHeight; }
  int32_t GetFillHandle() const noexcept { return m_fillHandle; }
  // Serial and release callback: read them under the section's lock while
  // another thread may register.
  uint32_t GetSerial() const noexcept { return m_serial; }
  int32_t GetId() const noexcept { return m_id; }
  const char* GetName() const noexcept { return m_name; }
  const RavZTccbBlock& GetTable() const noexcept { return *this; }
  RavZTccbReleaseCallback GetReleaseCallback() const noexcept { return m_releaseCallback; }
  // Whether the Tccb lost its section while a container still held it.
  bool IsOrphan() const noexcept { return m_section == nullptr; }

  // The next value of the process-wide serial counter.
  static uint32_t NextSerial() noexcept;
  // The tile shape of a pixel size in blocks of blockSize bytes: the smallest
  // power-of-two width not below the square root of the pixels one block
  // holds, with as many rows as fit; false when no pixel fits.
  static bool TileShape(int32_t bytesPerPixel, int32_t blockSize, int32_t* tileWidth, int32_t* tileHeight);

 private:
  friend class RavZTccbSection;
  friend class RavZTccbSequential;

  RavZListElement* AsElement() noexcept { return this; }
  static RavZTccb* FromElement(RavZListElement* e) noexcept { return static_cast<RavZTccb*>(e); }
  RavZTccbBlock& Table() noexcept { return *this; }
  // Gives every block back and drops the section (the Tccb then fails every
  // operation).  Runs under the section lock.
  void Detach();
  // Sets the bytes of a no-copy block that lie past the tile.
  void KeepBlockTail(int32_t handle, unsigned char* address);
  // The alpha class of a block of 4-byte pixels, from its handle's value or
  // a scan that is then kept there; 0 when it cannot be pinned.
  uint8_t ClassifyBlock(int32_t handle);

  RavZTccbSection* m_section = nullptr;
  int32_t m_bytesPerPixel = 0;
  int32_t m_tileWidth = 0;
  int32_t m_tileHeight = 0;
  int32_t m_fillHandle = -1;
  RavZRect m_valid{0, 0, 0, 0};
  RavZTccbReleaseCallback m_releaseCallback = nullptr;
  void* m_releaseUser = nullptr;
  uint32_t m_serial = 0;
  int32_t m_id = 0;
  char* m_name = nullptr;
  RavZSemaphoreXSpin m_tccbLock;
  // Set while Free or CanDelete hold one level of the lock for the release.
  bool m_releaseLocked = false;
};
