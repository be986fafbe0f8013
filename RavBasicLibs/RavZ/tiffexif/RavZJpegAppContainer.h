// The application segments (APP0 to APP15) a JPEG encoder writes behind its
// start-of-image marker: payloads in insertion order per APP index, each
// below the 65532 bytes its 16-bit length field allows, and the two APP1
// payloads that carry metadata, the EXIF block and the XMP packet.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZObjContents.h"

class RavZTiffExif;

class RavZJpegAppContainer : public RavZObjContents {
 public:
  // A payload must stay below this size (its length field is payload + 2).
  static constexpr int32_t kMaxPayload = 0xFFFC;
  // The largest TIFF block of an EXIF segment is one below this.
  static constexpr int32_t kMaxExifBlock = 0xFFF6;

  RavZJpegAppContainer() = default;
  ~RavZJpegAppContainer() override = default;
  RavZJpegAppContainer(const RavZJpegAppContainer&) = delete;
  RavZJpegAppContainer& operator=(const RavZJpegAppContainer&) = delete;

  // Segments of APPn; -1 for n above 15.
  int32_t GetCount(uint32_t n) const;
  // 0 with payload i copied out; 1 for an index outside the list; -1 for n
  // above 15 or a payload too large to deliver.
  int16_t GetData(uint32_t n, RavZBufferINT8U& out, int32_t i) const;
  // Appends prefix + data to APPn.  Null or empty data empties the list.
  int16_t Add(uint32_t n, const uint8_t* data, int32_t length, const RavZBufferINT8U* prefix);
  // A new empty payload at the end of APPn and its index, or null.
  RavZBufferINT8U* AppendEmpty(uint32_t n, int32_t* index);
  // Removes payload i of APPn, or all with i = -1.
  int16_t Remove(uint32_t n, int32_t i);
  // "Exif", 0, 0 and the TIFF block.  A block of kMaxExifBlock bytes or more
  // is refused (-1) and APP1 stays as it was.
  int16_t AddExifBlock(const uint8_t* data, int32_t length);
  // The XMP namespace identifier and the packet.
  int16_t AddXmpPacket(const RavZBufferINT8U& packet);
  // The structure written as an EXIF segment; its XMP tag (700), when
  // present, goes into a second APP1 segment behind it.  Null empties APP1.
  int16_t AddExif(const RavZTiffExif* exif);

 private:
  std::vector<std::unique_ptr<RavZBufferINT8U>> m_lists[16];
};
