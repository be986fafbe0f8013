// The Mamiya MEF input (develop types 282, 283): the sensor image (12-bit
// packed Bayer samples) or, when told so, one of two RGB renditions (8 or
// 16 bits a sample, delivered as pixel format 48), each in its own sub-IFD.
// The maker note gives a white-level table, the as-shot balance from the
// camera's calculation table, matrices, tone curves and the parameter
// record from which the response curves are computed.
#pragma once

#include <cstdint>
#include <vector>

#include "RavE/inputs/RavEISInputBayerBase.h"
#include "RavZ/foundation/RavZVector2.h"

inline constexpr int32_t RAVE_CLASSID_INPUT_MEF = 2100;

class RavEISInputBayerMEF : public RavEISInputBayerBase {
 public:
  // The fields of the packed parameter record (maker-note tag 151).
  struct ParamRecord {
    int32_t e1 = 0, e2 = 0;
    double l[4] = {}, o[4] = {}, p[4] = {};
    double m1 = 0, o1 = 0, c1 = 0, m2 = 0, o2 = 0, c2 = 0;
  };
  // The response curves of 256 points each.
  struct ResponseCurves {
    std::vector<_RAVZVECTOR2> curve0, curve3, curve5, curve6, curve7;
  };

  RavEISInputBayerMEF();
  ~RavEISInputBayerMEF() override;

  int32_t GetClassID() override { return RAVE_CLASSID_INPUT_MEF; }
  void GetValidRect(RavZRect* out) override;
  int32_t GetBayerPattern() override { return m_pattern; }
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  // Modes 0 (sensor image), 1 and 2 (renditions).
  int16_t AcceptOption(int32_t value) override;
  // 1 for bit 0x10000, else 2 for bit 0x100000, else -1.
  int32_t GetDevelopPage(int32_t flags) override;

  RavEISInputBayerMEF* CreateInstance() override;
  int16_t OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat, RavZRect* imageRect,
                       RavZChannelInfo* black, RavZChannelInfo* maxima, RavEImageInfo* info) override;
  int16_t GetLineInternal(RavZStorage* storage, void* line, int32_t pixelFormat, const RavZRect& imageRect,
                          const RavZRect& requestRect, const RavZChannelInfo& black, const RavZChannelInfo& maxima,
                          int32_t row) override;
  int16_t CloseInternal() override;

  static bool DecodeParamRecord(const std::vector<uint8_t>& bytes, ParamRecord* out);
  static bool CalcResponseCurves(const ParamRecord& record, double aperture, ResponseCurves* out);
  // The as-shot table index of a balance setting and tint step; -1 for none.
  static int32_t WBTableIndex(int32_t setting, int32_t tint);
  uint16_t GetWhiteLevel() const { return m_white; }
  const RavZBufferINT16U& GetWhiteTable() const { return m_whiteTable; }

 private:
  RavZRect m_imageRect2;
  RavZRect m_validRect;
  int32_t m_pattern = 0;
  int32_t m_rowsPerStrip = 0;
  int32_t m_bits = 0;
  RavZBufferINT32U m_strips;
  RavZBufferINT32U m_stripBytes;
  int32_t m_compression = -1;
  int32_t m_photometric = -1;
  uint8_t m_bigEndian = 0;
  RavZBufferINT8U m_lineBuffer;
  RavZBufferINT16U m_whiteTable;
  int32_t m_mode = 0;
  uint16_t m_white = 4095;
};
