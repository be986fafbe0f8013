// The Fuji RAF input (develop type 252): one plane of 16-bit samples, or two
// planes of a sensor with a second set of photodiodes (delivered together
// as pixel format 47), stored raw, as one bzip2 stream per plane, or, for
// one camera, as 12-bit packed rows.  The camera id of the RAF header
// chooses the active area, crop, levels and the sensor layout.
#pragma once

#include <cstdint>

#include "RavE/inputs/RavEISInputBayerBase.h"

inline constexpr int32_t RAVE_CLASSID_INPUT_RAF = 2070;

class RavEISInputBayerRAF : public RavEISInputBayerBase {
 public:
  RavEISInputBayerRAF();
  ~RavEISInputBayerRAF() override;

  int32_t GetClassID() override { return RAVE_CLASSID_INPUT_RAF; }
  void GetValidRect(RavZRect* out) override;
  int32_t GetBayerPattern() override { return m_cfaPattern; }
  // Layout 0 gives 3; 2, 3, 4 give 1; any other 5.
  int32_t GetCfaLayout() override;
  // Layouts 2, 3, 4 give 0; any other 10 (never 1: rows are never stretched).
  int32_t GetSensorArrangement() override;
  // The Bayer base's opening; then a turned sensor sets orientation 6.
  int16_t OpenInternalProfiled(RavZStorage* storage, int32_t pixelFormat) override;

  RavEISInputBayerRAF* CreateInstance() override;
  int16_t OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat, RavZRect* imageRect,
                       RavZChannelInfo* black, RavZChannelInfo* maxima, RavEImageInfo* info) override;
  int16_t GetLineInternal(RavZStorage* storage, void* line, int32_t pixelFormat, const RavZRect& imageRect,
                          const RavZRect& requestRect, const RavZChannelInfo& black, const RavZChannelInfo& maxima,
                          int32_t row) override;
  int16_t CloseInternal() override;
  int16_t MakeEmbeddedImage(RavEImageHolder* out, RavZStorage* storage, RavZTiffExif* exif, int32_t flags,
                            int32_t size) override;

  void GetFormatName(RavZString* out) override;
  int32_t GetHeaderSize() override { return 16; }
  bool CheckHeader(const uint8_t* bytes, int64_t length) override;
  bool Probe(RavZStorage* storage, int64_t* value) override;

  int32_t GetLayoutCode() const { return m_layout; }
  int32_t GetStorageKind() const { return m_storageKind; }

  // Reads n samples at an offset, swapping their bytes when the flag says.
  int16_t ReadSamples(RavZStorage* storage, int64_t offset, uint16_t* out, int32_t n);
  // Copies n samples of a decoded plane from an element, swapping likewise.
  void CopySamples(const uint16_t* plane, int64_t first, uint16_t* out, int32_t n) const;

 private:
  int16_t DecodePlanes(RavZStorage* storage);

  RavZRect m_validRect;
  int32_t m_planeOffset = -1;
  int32_t m_planeLength = -1;
  uint8_t m_swap = 0;
  int32_t m_secondOffset = -1;
  int32_t m_secondLength = -1;
  int32_t m_layout = -1;
  int32_t m_noteOffset = 0;
  uint32_t m_cameraId = 0;
  int32_t m_storageKind = 0;
  RavZBufferINT16U m_rows[2];
  RavZBufferINT16U m_planes[2];
  RavZBufferINT8U m_packedRow;
  uint8_t m_turned = 0;
  int32_t m_cfaPattern = 0;
  int32_t m_width = 0;
  int32_t m_height = 0;
};
