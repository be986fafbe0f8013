// The second noise reduction of a raw chain: a histogram filter over a
// square window of same-colour samples.
//
// For every sample the stage holds the histogram (1024 bins over the
// channel's range) of the same-colour samples in the (2R + 1) x (2R + 1)
// window around it, and replaces the sample by the mean of the samples whose
// values lie nearest to its own: starting from the sample's bin, the value
// range widens one bin on each side per step until enough samples are
// gathered (at most the half-width steps once something was found), and a
// centre bin holding only a few samples is not trusted.  The histograms
// slide along the line (one column in, one out per pixel), so the cost per
// pixel grows with R, not with R squared.
//
// Three paths: Bayer (17; the window's red-or-blue samples of the line's
// colour and all its greens, R raised to an even number), BGR48 (48) and the
// demosaic record (4010, whose bytes after the colours are copied).  The
// level sets how many samples are wanted; range and radius follow from it
// unless given.
//
// Lines are independent, so up to 128 line jobs may run at once; each takes
// a work slot of its own (a try-lock per slot) whose histograms are made on
// first use.  The value-to-bin tables are read only during a pass and are
// built once per open for all slots.  All work of a line is done in chunk 0.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "RavE/pipeline/RavEISFilterNxNBase.h"
#include "RavE/preprocess/RavEPreprocessDefs.h"
#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZBufferAligned.h"

class RavEISDevelopNR2 : public RavEISFilterNxNBase {
 public:
  static constexpr int32_t kBins = 1024;
  static constexpr int32_t kSlots = 128;
  // The largest radius a parameter may ask for: window counts and sums stay
  // within 32 bits and the window bounded.
  static constexpr int32_t kMaxRadius = 64;

  struct SumElement {
    uint32_t sum;
    int32_t count;
  };
  // One histogram's parameters for a pass (per channel).
  struct Channel {
    int32_t maximum = 0;
    int32_t target = 2;
    int32_t minimum = 2;
    int32_t halfWidth = 0;
    const uint16_t* bins = nullptr;  // value -> bin, maximum + 1 entries
  };
  // One work slot: a try-lock and the histograms of channels 0, 1 and 2.
  struct Slot {
    std::atomic<int> lock{0};
    RavZBufferAligned<SumElement, 128> hist[3];
  };

  RavEISDevelopNR2() = default;
  ~RavEISDevelopNR2() override;

  int32_t GetClassID() override { return RAVE_CLASSID_DEVELOP_NR2; }
  // The source's key, then class id, level, range and radius; the region
  // grows by the radius.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // A null source or one of format 17, 48, 560 or 4010 (560 fails at open);
  // otherwise -1.
  int16_t SetSourceRaw(RavEImageServer* source) override;
  bool UseRegionRuns() override { return true; }
  // Derives targets, minima, half-widths and bin tables for the pass.  -1 for
  // a format other than 17, 48 and 4010, a channel maximum of 0, or no
  // memory.
  int16_t GetKernelSize(int32_t* kx, int32_t* ky, int32_t width) override;
  int16_t FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32* aux, int32_t chunk,
                        int32_t chunks, const RavELinePosition& pos) override;
  int32_t GetMaxThreads() override { return kSlots; }

  // Level, range (< 0: from the level, 0..0.1) and radius (<= 0: from the
  // level, 4..8).  -1 (nothing changed) for a radius above 64.
  int16_t SetParam(int32_t level, double range, int32_t radius);

  int32_t GetLevel() const { return m_level; }
  double GetRange() const { return m_range; }
  int32_t GetRadius() const { return m_radius; }
  const Channel& GetChannel(int32_t c) const { return m_channel[c]; }

  // The estimate for value c from a histogram (exposed for tests).
  static uint16_t Estimate(uint16_t c, const SumElement* hist, const Channel& ch);

 private:
  Slot* TakeSlot();
  int16_t FilterBayer(uint16_t* dst, uint8_t** rows, int32_t count, const RavELinePosition& pos, Slot& slot);
  int16_t FilterPixels(uint8_t* dst, uint8_t** rows, int32_t count, int32_t stride, Slot& slot);

  int32_t m_level = 0;
  double m_range = 0.05;
  int32_t m_radius = 4;
  int32_t m_format = 0;
  Channel m_channel[3];
  RavZBuffer<uint16_t> m_binTable[3];
  std::unique_ptr<Slot[]> m_slots;
};
