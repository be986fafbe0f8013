// The colour-management stage at the end of a chain: lines go through a
// colour transform of the display colour management, from 48-bit pixels,
// warning pixels (format 4040) or 32-bit quads to 32-bit quads, or from
// 64-bit pixels to 64-bit pixels.
//
// 48-bit sources give quads whose fourth byte is 255; warning pixels keep
// their marker byte as the fourth byte; 64-bit pixels keep their fourth
// value.  A line the transform fails on answers -1, and the following lines
// are still served.  Without a transform the stage passes its source's
// lines through and answers the source's format, so a consumer sizes its
// lines for what it receives.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEImageServerFilter.h"
#include "RavE/pipeline/RavEPassLock.h"
#include "RavZ/bitmap/RavZcmsTransform.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZObjContainer.h"

inline constexpr int32_t RAVE_CLASSID_FILTER_CMSTRANSFORM = 3160;

class RavEISFilterCmsTransform : public RavEImageServerFilter {
 public:
  RavEISFilterCmsTransform() = default;
  ~RavEISFilterCmsTransform() override = default;

  int32_t GetClassID() override { return RAVE_CLASSID_FILTER_CMSTRANSFORM; }
  // The output format (32 while not set); the source's without a transform.
  int32_t GetPixelFormat() override;
  int32_t GetBitsPerPixel() override;
  int32_t GetBytesPerPixel() override;
  // Four zeros.
  void GetChannelBlack(RavZChannelInfo* out) override;
  // 65535 each for output 64, else 255 each.
  void GetChannelInfo(RavZChannelInfo* out) override;
  // -1 without an accepted source or when a work line cannot be had.
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  int16_t GetLine(void* line) override;
  int16_t CloseSequentialRead() override;
  // The source's key, the class id and, with a transform, its answer for
  // one probe colour.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // Sources 32, 48 and 4040 while the output is unset or 32; 64 while it
  // is unset or 64; -1 otherwise.  Null changes nothing (0).
  int16_t SetSourceRaw(RavEImageServer* source) override;

  // 32 or 64; -1 otherwise.
  int16_t SetOutputFormat(int32_t format);
  // Shares the argument's transform (an empty container: none).
  int16_t SetTransform(RavZObjContainer<RavZcmsTransform> transform);

  int32_t GetOutputFormat() const { return m_outputFormat; }
  int32_t GetSourceFormat() const { return m_sourceFormat; }

 private:
  int32_t OutputFormat() const { return m_outputFormat == 64 ? 64 : 32; }
  bool PassingThrough() { return !m_transform; }

  int32_t m_outputFormat = -2;
  int32_t m_sourceFormat = -1;
  RavZRect m_open;
  RavZBufferRAVZPIXEL32 m_quads;
  RavZBufferRAVZPIXEL48 m_pixels;
  RavZBufferRAVZPIXEL64 m_wide;
  RavZObjContainer<RavZcmsTransform> m_transform;
  RavEPassLock m_passLock;
};
