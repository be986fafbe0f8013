// Layer image storage: the reference-counted, copy-on-write holder of one
// tiled image of a bitmap surface together with where and in which form the
// image is stored on disk, plus the small stored pieces of a surface (the
// appendix record), the shared image set that a layer and its surfaces hold,
// the tile cursor of the pixel copier and the file routines the holder's
// save uses to copy stored forms instead of encoding pixels again.
//
// A holder that came from a file keeps the file's path, the position and
// size of the stored record and the file's modification time; when the image
// is unchanged at the next save, the stored bytes are copied (or referenced
// when the same file already holds them) instead of being encoded again.  A
// lazy holder reads its tiles on first use.
//
// The layer image record inside a chunk: version 1, the signed distance from
// the record start to the image data (0 = none), the record size (16 when it
// only refers to data elsewhere) and the data size, four 32-bit words in the
// writer's byte order, then the data when it lies inside the record.
#pragma once

#include <cstdint>
#include <string>

#include "RavZ/foundation/RavZRect.h"
#include "RavZ/foundation/RavZRectList.h"
#include "RavZ/tccb/RavZTccbPixelBlock.h"

class RavZTccb;
class RavZFileFormat;
class RavZProgress;
class RavZDupPointerMap;
class RavZImageFileIOLayerInfo;
class RavZTccbConvertBase;
struct RavZTccbConvertHolder;
class RavZTransferCurveSet;

// Bytes of a layer image record header.
inline constexpr int32_t RAVZ_LAYER_IMAGE_HEADER = 16;

// Releases a tiled image to its section (tiles included); null is ignored.
void RavZReleaseTccb(RavZTccb* tccb);

// The JPEG quality a layer description asks for: blob 2 as a 32-bit integer
// when it holds exactly 4 bytes, else -1 (callers count -1 as 75).
int32_t RavZLayerInfoQuality(RavZImageFileIOLayerInfo* info);
// Stores the quality as blob 2 (4 bytes).
int16_t RavZLayerInfoSetQuality(RavZImageFileIOLayerInfo* info, int32_t quality);

class RavZBSLayerImage {
 public:
  explicit RavZBSLayerImage(RavZTccb* image);
  RavZBSLayerImage(const RavZBSLayerImage&) = delete;
  RavZBSLayerImage& operator=(const RavZBSLayerImage&) = delete;

  // Counting: Release answers 0, or -1 when the count was already below 1.
  // The last Release deletes the holder.
  RavZBSLayerImage* Retain();
  int16_t Release();
  int32_t GetCount() const { return m_count; }

  // The tiled image, loaded first when the holder is lazy.
  RavZTccb* GetImage();
  // The image without loading (may be null or stale while lazy).
  RavZTccb* PeekImage() const { return m_image; }
  // The stored rectangle while lazy and not yet loaded, else the image's
  // valid rectangle (empty without an image).
  void GetRect(RavZRect* out) const;
  // Reads the tiles of a lazy holder (once): 1 when there was nothing to do,
  // 0 loaded, -1 failed.
  int16_t EnsureLoaded();

  // Copy on write: the image made private to the caller's slot (*slot must
  // be this holder).  A shared holder is replaced in the slot by a new holder
  // around a clone; the count on this holder is given up only after that
  // worked, so a failed clone (null) leaves the slot and every count as
  // they were.
  RavZTccb* Detach(RavZBSLayerImage** slot);

  // Size figure: stored bytes / 4096 while the stored form is valid, else
  // the image's height.
  int32_t GetWeight() const;
  int16_t ClearSavedFlag();
  void FreeRetainedBytes();

  // Converter (filter) and its converted image.
  int16_t SetConverter(const RavZTccbConvertBase* converter);
  int16_t InvalidateConverted(const RavZRect* rect);
  RavZTccb* GetConverted(const RavZRect* rect);
  bool HasConverter() const { return m_converter != nullptr; }

  // Whether two holders show the same picture (sharing identical tiles of
  // the two images on the way).
  static bool IsSameImage(RavZBSLayerImage* a, RavZBSLayerImage* b, int32_t options);

  // Keeps the stored form in memory: 0 retained, 1 already retained (or a
  // record that is not a blob), negative on failure.
  int16_t Reload();
  int16_t RetainStoredBytes(const char* path, int64_t offset, int64_t size, int64_t fileTime);

  // Reads a layer image record at the file's position.  A record whose data
  // lies elsewhere and was loaded before (duplicate map) is answered through
  // *out (when out is given) or cloned.  1 = cancelled.
  int16_t Load(RavZFileFormat* file, uint8_t mergeMode, int32_t index, int32_t id, const char* name,
               RavZProgress* progress, RavZDupPointerMap* map, RavZBSLayerImage** out, bool lazy);
  // Writes a layer image record at the file's position.  1 = cancelled.
  int16_t Save(RavZFileFormat* file, int32_t type, RavZProgress* progress, RavZImageFileIOLayerInfo* info,
               bool reuse, RavZDupPointerMap* map, uint8_t saveOption, bool force);

  // State, read by tests and the surfaces.
  bool IsLazy() const { return m_lazy != 0; }
  bool IsStoredFormValid() const { return m_storedInvalid == 0; }
  int64_t GetDataSize() const { return m_dataSize; }
  int64_t GetDataPosition() const { return m_dataPosition; }
  const std::string& GetPath() const { return m_path; }
  int32_t GetStoredForm() const { return m_storedForm; }
  bool HasRetainedBytes() const { return m_retained != nullptr; }
  bool WasReencoded() const { return m_reencoded != 0; }
  bool IsSaved() const { return m_saved != 0; }
  // Records a stored form (used when an image is taken from a file).
  void SetStoredForm(const char* path, int64_t position, int64_t size, int32_t form, int64_t fileTime);

 private:
  ~RavZBSLayerImage();
  int16_t CheckFileTime(const char* path) const;
  int16_t CopyStoredForm(RavZFileFormat* file, int32_t type);

  int32_t m_count = 1;
  RavZTccb* m_image = nullptr;
  std::string m_path;
  int64_t m_fileTime = -1;
  int64_t m_dataPosition = 0;
  int64_t m_dataSize = 0;
  int32_t m_storedForm = 1;
  uint8_t* m_retained = nullptr;
  int64_t m_writtenStart = 0;
  int64_t m_writtenLength = 0;
  // The file the last save wrote into: a later save refers back only into it.
  std::string m_writtenPath;
  uint8_t m_reencoded = 0;
  int32_t m_lastType = 1;
  int32_t m_lastQuality = 75;
  uint8_t m_saved = 0;
  uint8_t m_storedInvalid = 1;
  uint8_t m_lazy = 0;
  uint8_t m_loadAttempted = 0;
  RavZRect m_storedRect;
  RavZTccbConvertHolder* m_converter = nullptr;
  RavZTccb* m_converted = nullptr;
  // Process-wide number under which a duplicate map names this holder, so
  // that a map never hands out a holder that was freed after it was named.
  uint64_t m_serial = 0;
  RavZRectList m_convertedRects;
};

// The object shared by the surfaces of a layer.  Layers and surfaces hold one
// count each; the last Release frees the six images, the entries and the
// curve set.
struct RavZBSSharedImageSet {
  static RavZBSSharedImageSet* Create();
  RavZBSSharedImageSet* Retain();
  int16_t Release();

  int32_t m_count = 1;
  RavZTccb* m_images[6] = {};
  int32_t m_entryCount = 0;
  int32_t* m_entries = nullptr;
  RavZTransferCurveSet* m_curves = nullptr;

 private:
  RavZBSSharedImageSet() = default;
  ~RavZBSSharedImageSet() = default;
};

// Optional appendix record of a surface: kind, size and bytes.  Stored as
// {1, kind, size} and the bytes.
class RavZBSAppendix {
 public:
  RavZBSAppendix() = default;
  RavZBSAppendix(const RavZBSAppendix&) = delete;
  RavZBSAppendix& operator=(const RavZBSAppendix&) = delete;
  virtual ~RavZBSAppendix();
  virtual RavZBSAppendix* Clone() const;
  // -10708 for another version; -1 for a size beyond the bytes left (nothing
  // is allocated).
  virtual int16_t Load(RavZFileFormat* file);
  virtual int16_t Save(RavZFileFormat* file) const;

  int16_t SetData(int32_t kind, const void* bytes, int32_t size);
  int32_t GetKind() const { return m_kind; }
  int32_t GetSize() const { return m_size; }
  const uint8_t* GetBytes() const { return m_bytes; }

 private:
  int32_t m_kind = -1;
  int32_t m_size = 0;
  uint8_t* m_bytes = nullptr;
};

// Reads pixels of a tiled image through one locked tile at a time.
class RavZTccbTileCursor {
 public:
  explicit RavZTccbTileCursor(RavZTccb* image);
  RavZTccbTileCursor(const RavZTccbTileCursor&) = delete;
  RavZTccbTileCursor& operator=(const RavZTccbTileCursor&) = delete;
  // Unlocks the tile, so that the image can be released after the cursor.
  ~RavZTccbTileCursor();
  // Locks the tile holding (x, y) (floor division, so negative positions
  // address negative tiles).
  int16_t MoveTo(int32_t x, int32_t y);
  // Copies the pixel at (x, y) to out, moving when needed.
  int16_t GetPixel(int32_t x, int32_t y, void* out);
  void Unlock();
  const RavZRect& GetTileRect() const { return m_tileRect; }

 private:
  RavZTccb* m_image;
  int32_t m_pixelSize;
  RavZRect m_tileRect;
  RavZTccbPixelBlock m_block;
};

// File routines of the holder's save; 0 or a negative status.
bool RavZPathHasExtension(const char* path, const char* const* extensions, int32_t count);
int16_t RavZCopyFileRange(const char* path, int64_t offset, int64_t size, RavZFileFormat* file, int64_t fileTime);
int16_t RavZWrapFileAsRecord(const char* path, const RavZRect& rect, RavZFileFormat* file, int64_t fileTime);
int16_t RavZCopyFirstChunk(const char* path, RavZFileFormat* file, int64_t fileTime, int64_t* sizeOut);
std::string RavZStripTmpExtension(const char* path);
