/*
 * Looks up a stored pixel-copy image in a chunk file and decodes it. The optional file header
 * gives the byte order and the offset of the first chunk; the loop then steps from chunk header to
 * chunk header by each chunk's size until type, key and sub-key match. The payload goes to
 * RavGReadPixelCopyImage, and the decoded object passes to the caller's container. A guard taken
 * at the start puts the storage back on each exit except success.
 */
#include "parameters/devparam/RavGPixelCopyChunk.h"

#include <cstring>
#include <new>

#include "RavZ/foundation/RavZByteReader.h"
#include "RavZ/foundation/RavZFileFormat.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/tccb/RavZPixelCopyParam.h"

namespace {

// Header offsets of the chunk file.
constexpr size_t kRavGChunkByteOrderOffset = 64;
constexpr size_t kRavGChunkVersionOffset = 68;
constexpr size_t kRavGChunkFirstOffset = 72;

// Restores the storage's position unless released.
class RavGStoragePositionGuard {
 public:
  explicit RavGStoragePositionGuard(RavZStorage* storage) : m_storage(storage), m_position(storage->GetPosition()) {}
  ~RavGStoragePositionGuard() {
    if (m_storage) m_storage->Seek(m_position, RAVZ_SEEK_SET);
  }
  RavGStoragePositionGuard(const RavGStoragePositionGuard&) = delete;
  RavGStoragePositionGuard& operator=(const RavGStoragePositionGuard&) = delete;
  // With the pointer cleared the destructor does no seek, so the position set just before Release
  // stays.
  void Release() { m_storage = nullptr; }
  LONG GetPosition() const { return m_position; }

 private:
  RavZStorage* m_storage;
  LONG m_position;
};

// The range test comes before the cast: chunk positions are summed in 64 bits from 32-bit sizes
// and may exceed what a LONG holds.
int16_t RavGSeekTo(RavZStorage* storage, int64_t position) {
  if (position < 0 || position > RAVZ_STG_MAX) return -1;
  return RavZStorage::SeekTo(storage, static_cast<LONG>(position), RAVZ_SEEK_SET);
}

}  // namespace

int16_t RavGReadPixelCopyChunk(RavZObjContainer<RavZPixelCopyParam>* dst, RavZStorage* storage, int32_t key,
                               int32_t subKey, int32_t* byteOrder, int32_t* outSubKey, bool readHeader) {
  if (!storage) return -1;
  RavGStoragePositionGuard guard(storage);
  int64_t start = guard.GetPosition();
  RavZByteOrder order = RavZByteOrder::Little;
  if (readHeader) {
    unsigned char header[RavZFileFormat::kHeaderSize];
    if (RavZStorage::ReadData(storage, header, static_cast<LONG>(sizeof header)) != 0) return -1;
    if (std::memcmp(header, "RAV ", 4) != 0) return -1;
    // A byte-order word other than 0 means the file's words were written
    // the other way round.
    RavZByteReader words(header, sizeof header, RavZByteOrder::Little);
    words.seek(kRavGChunkByteOrderOffset);
    // Reading in little-endian before the order is known is enough here, because a word is
    // non-zero in either byte order. The caller's byteOrder is filled even when the version check
    // below then fails.
    const uint32_t mark = words.u32();
    if (byteOrder) *byteOrder = static_cast<int32_t>(mark);
    if (mark != 0) order = RavZByteOrder::Big;
    words.setOrder(order);
    words.seek(kRavGChunkVersionOffset);
    const uint32_t version = words.u32();
    words.seek(kRavGChunkFirstOffset);
    const uint32_t first = words.u32();
    if (!words.ok() || version != RavZFileFormat::kVersion) return -1;
    // The first-chunk offset counts from where the header began, not from the start of the
    // storage.
    start += first;
  } else {
    if (!byteOrder) return -1;
    if (*byteOrder != 0) order = RavZByteOrder::Big;
  }
  for (;;) {
    unsigned char raw[RavZFileFormat::kChunkHeaderSize];
    if (RavGSeekTo(storage, start) != 0 ||
        RavZStorage::ReadData(storage, raw, static_cast<LONG>(sizeof raw)) != 0)
      return 1;
    RavZByteReader words(raw, sizeof raw, order);
    const uint32_t size = words.u32();
    const uint32_t type = words.u32();
    const auto chunkKey = static_cast<int32_t>(words.u32());
    const auto chunkSubKey = static_cast<int32_t>(words.u32());
    const uint32_t dataOffset = words.u32();
    // A sub-key argument of -1 accepts the first chunk with the right type and key, whatever its
    // own sub-key.
    if (type == 1 && chunkKey == key && (subKey == -1 || chunkSubKey == subKey)) {
      // The payload must lie inside the chunk.
      if (dataOffset >= size) return -1;
      const int16_t st = RavGSeekTo(storage, start + dataOffset);
      if (st != 0) return st;
      auto* image = new (std::nothrow) RavZPixelCopyParam();
      if (!image) return -1;
      if (RavGReadPixelCopyImage(storage, static_cast<int64_t>(size) - dataOffset, image) != 0) {
        delete image;
        return -1;
      }
      if (dst) {
        dst->SetObject(image);
      } else {
        delete image;
      }
      if (outSubKey) *outSubKey = chunkSubKey;
      RavGSeekTo(storage, start + size);
      guard.Release();
      return 0;
    }
    // A size below the header's own cannot lead to a next chunk, and a size of 0 would make the
    // loop read the same header forever. With a valid size, a chunk at 76 of size 120 leads to
    // 196.
    if (size < RavZFileFormat::kChunkHeaderSize) return 1;
    start += size;
  }
}
