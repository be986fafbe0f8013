// Black-level subtraction without dark bias on Bayer lines.
//
// Four levels, one per CFA colour (red, green of the red rows, green of the
// blue rows, blue), are subtracted from every sample, leaving signed values.
// Clipping them at zero right away would lift the mean of dark areas (noise
// around the level would keep only its positive half); instead every output
// is taken from the (2R + 1) x (2R + 1) window of same-colour samples: with
// no negative value in the window the subtracted value passes, otherwise the
// positive values are scaled by (signed sum) / (positive sum) and negative
// ones become 0, so the window's mean stays the signed mean.  Samples below
// a threshold can first be pushed down by a factor (both 0 by default).
//
// The subtraction runs on every source row as the line window fetches it.
// Column sums per row parity slide down one row per line and the horizontal
// sums slide along the row, so each output costs the same whatever R is;
// they carry state from line to line, so the stage runs on one thread and
// one chunk, and its lines must come in order.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEISFilterNxNBase.h"
#include "RavE/preprocess/RavEPreprocessDefs.h"
#include "RavZ/foundation/RavZBuffer.h"

class RavEISDevelopOBSubtracter : public RavEISFilterNxNBase {
 public:
  // The largest radius: (R + 1)^2 samples of up to 32767 must sum within 32
  // bits, and the window must stay bounded.
  static constexpr int32_t kMaxRadius = 254;

  struct SumElement {
    int32_t sum;       // signed sum of one column's samples of one row parity
    int32_t positive;  // sum of their positive parts
  };

  RavEISDevelopOBSubtracter() = default;
  ~RavEISDevelopOBSubtracter() override = default;

  int32_t GetClassID() override { return RAVE_CLASSID_DEVELOP_OB; }
  // The source's values lowered by the levels: channel 0 by L3, 1 by
  // (L1 + L2 + 1) / 2, 2 by L0 (each within 0..65535); channel 3 as is.
  void GetChannelInfo(RavZChannelInfo* out) override;
  // The source's key, then R, class id, L0..L3, A and B; the region grows
  // by R.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // A null source or one of format 17; otherwise -1.
  int16_t SetSourceRaw(RavEImageServer* source) override;
  // The subtraction on every fetched source row.
  int16_t FilteringAfterGetLineSrc(uint8_t* row, int32_t width, int32_t x, int32_t y) override;
  bool UseRegionRuns() override { return true; }
  // -1 when a channel value above 32767 is reported, the radius is out of
  // range or the column sums cannot be allocated.
  int16_t GetKernelSize(int32_t* kx, int32_t* ky, int32_t width) override;
  int16_t FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32* aux, int32_t chunk,
                        int32_t chunks, const RavELinePosition& pos) override;
  int32_t GetMaxThreads() override { return 1; }

  // Push-down factor a and threshold factor b (both in units of 1, stored
  // in 1/256) and the radius: -1 (nothing changed) for a radius that is
  // odd, below 2 or above 254.
  int16_t SetParam(double a, double b, int32_t r);
  // Black levels of red, green of the red rows, green of the blue rows and
  // blue.  0.
  int16_t SetLevels(int32_t l0, int32_t l1, int32_t l2, int32_t l3);

  int32_t GetRadius() const { return m_radius; }

 private:
  void AddRow(SumElement* sums, const int16_t* row, int32_t first, int32_t last, int32_t sign);

  int32_t m_radius = 8;
  int32_t m_level[4] = {0, 0, 0, 0};
  int32_t m_a = 0;
  int32_t m_b = 0;
  int32_t m_format = 0;
  int32_t m_pattern = -1;
  RavZChannelInfo m_channel{{0, 0, 0, 0xFFFF}};
  int32_t m_lineCount = 0;
  int32_t m_width = 0;
  RavZBuffer<SumElement> m_sums[2];
};
