// A pass-through stage placed directly on a development input that decodes
// a JPEG or TIFF file (RavEISInputJpeg4Develop, RavEISInputTiff4Develop).
// It carries three development options of that input as its own values, so
// that they enter the chain's cache key, and hands them to the input under
// the input's option lock each time a pass opens: the first flag (the
// input's smoothing), the second flag (the JPEG input's 16-bit decoding;
// the TIFF input has none) and the option (the input's tone mode).  The
// option lock stays taken until the pass closes, so no other holder changes
// the options under an open pass.  Lines pass through unchanged.
//
// Lock order: the stage's lock, the input's option lock, then (in the
// input's open) the input's pass lock.
//
// A close without an open pass of the calling thread answers -1 and
// touches nothing (after a failed open, which released both locks, there is
// nothing to release).
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEImageServerFilter.h"
#include "RavE/pipeline/RavEPassLock.h"
#include "RavE/preprocess/RavEPreprocessDefs.h"

class RavEISInputJpeg4Develop;
class RavEISInputTiff4Develop;

class RavEISFilterInterGrad : public RavEImageServerFilter {
 public:
  RavEISFilterInterGrad() = default;
  ~RavEISFilterInterGrad() override;

  int32_t GetClassID() override { return RAVE_CLASSID_FILTER_INTERGRAD; }
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  int16_t CloseSequentialRead() override;
  // The source's key, then the class id, the first flag, the option and the
  // second flag (the rectangle is not widened).
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // A null source, a JPEG or a TIFF development input; else -1.
  int16_t SetSourceRaw(RavEImageServer* source) override;

  int16_t SetFirstFlag(bool on) {
    m_firstFlag = on ? 1 : 0;
    return 0;
  }
  int16_t SetSecondFlag(bool on) {
    m_secondFlag = on ? 1 : 0;
    return 0;
  }
  int16_t SetOption(int32_t option) {
    m_option = option;
    return 0;
  }
  bool GetFirstFlag() const { return m_firstFlag != 0; }
  bool GetSecondFlag() const { return m_secondFlag != 0; }
  int32_t GetOption() const { return m_option; }

 private:
  // The inputs whose option lock an open pass holds, innermost last.
  static constexpr int32_t kMaxDepth = 4;
  struct Held {
    RavEISInputJpeg4Develop* jpeg = nullptr;
    RavEISInputTiff4Develop* tiff = nullptr;
  };

  uint8_t m_firstFlag = 0;
  uint8_t m_secondFlag = 0;
  int32_t m_option = -1;
  RavEPassLock m_gradLock;
  Held m_held[kMaxDepth];
};
