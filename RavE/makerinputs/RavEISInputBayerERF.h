// The Epson ERF input (develop type 302): a big-endian TIFF whose first
// SubIFD holds 12-bit samples packed ten to a 16-byte group, read at any row
// and column; the active area, black levels and white balance come from
// the Epson maker note.
#pragma once

#include <cstdint>

#include "RavE/inputs/RavEISInputBayerBase.h"

inline constexpr int32_t RAVE_CLASSID_INPUT_ERF = 2080;

class RavEISInputBayerERF : public RavEISInputBayerBase {
 public:
  RavEISInputBayerERF();
  ~RavEISInputBayerERF() override;

  int32_t GetClassID() override { return RAVE_CLASSID_INPUT_ERF; }
  void GetValidRect(RavZRect* out) override;
  int32_t GetBayerPattern() override { return m_cfaPattern; }

  RavEISInputBayerERF* CreateInstance() override;
  int16_t OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat, RavZRect* imageRect,
                       RavZChannelInfo* black, RavZChannelInfo* maxima, RavEImageInfo* info) override;
  int16_t GetLineInternal(RavZStorage* storage, void* line, int32_t pixelFormat, const RavZRect& imageRect,
                          const RavZRect& requestRect, const RavZChannelInfo& black, const RavZChannelInfo& maxima,
                          int32_t row) override;
  int16_t CloseInternal() override;
  int16_t MakeEmbeddedImage(RavEImageHolder* out, RavZStorage* storage, RavZTiffExif* exif, int32_t flags,
                            int32_t size) override;
  // "EPSON", the model index and the white-balance scales; sufficient.
  int16_t GetExtraCacheKey(RavZCacheManKey* key, bool* sufficient, RavZTiffExif* exif, int64_t storageSize) override;

  void GetFormatName(RavZString* out) override;
  int32_t GetHeaderSize() override { return 512; }
  bool CheckHeader(const uint8_t* bytes, int64_t length) override;
  bool Probe(RavZStorage* storage, int64_t* value) override;

 private:
  RavZRect m_validRect;
  int32_t m_cfaPattern = 0;
  int32_t m_rowsPerStrip = 0;
  RavZBufferINT32U m_strips;
  int32_t m_bits = 0;
  RavZBufferINT8U m_lineBuffer;
};

// The CFA code of a 2 x 2 pattern answer: 1, 2 and 3 kept, anything else 0.
inline int32_t RavEKeptCFACode(int32_t code) { return code >= 1 && code <= 3 ? code : 0; }
