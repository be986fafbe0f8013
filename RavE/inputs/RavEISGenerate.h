// Stages that compute a synthetic 48-bit image instead of reading a file:
// the first stage of a chain that develops a test image.
//
// RavEISGenerate runs the pull protocol for them: a pass clips its request
// to the image, lets the concrete generator prepare the pixels the pass
// needs, then computes every line from its row alone (so rows may come in
// any order), under a lock held from the open to the close.  Each pixel
// channel has a maximum, the value that colour component 1.0 maps to.
//
// The classes of this family answer no class id of their own until a
// concrete generator (colour chart, chromaticity diagram) does.
#pragma once

#include <cstdint>
#include <functional>

#include "RavE/pipeline/RavEImageServer.h"
#include "RavE/pipeline/RavEPassLock.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"

class RavEISGenerate : public RavEImageServer {
 public:
  RavEISGenerate();
  ~RavEISGenerate() override;

  // --- Stage ------------------------------------------------------------------------
  int32_t GetPixelFormat() override { return RAVE_PIXEL_RGB48; }
  int32_t GetBitsPerPixel() override { return 48; }
  int32_t GetBytesPerPixel() override { return 6; }
  // Four zeros.
  void GetChannelBlack(RavZChannelInfo* out) override;
  // The channel maxima (4095 each unless set).
  void GetChannelInfo(RavZChannelInfo* out) override;
  // Takes the generator lock, clips the request to the image rectangle and
  // prepares the pass; -1 for an empty request, PrepareGenerate's status on
  // failure (the lock is released on every failure).
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  // With a buffer the next row is computed into it (its status on
  // failure); with or without one the pass then moves to the next row.
  int16_t GetLine(void* line) override;
  // Ends the pass and releases the lock; -1 when the caller has no pass
  // open.
  int16_t CloseSequentialRead() override;

  // --- Operations added, in table order ---------------------------------------------
  // Makes what a pass needs (pixels of its colours); 0 or a status.
  virtual int16_t PrepareGenerate() = 0;
  // count pixels of row, from column x0, into line.
  virtual int16_t GenerateLine(void* line, int32_t x0, int32_t row, int32_t count) = 0;
  // 0.
  virtual int16_t EndGenerate() { return 0; }
  // The channel maxima, or 4095 four times for null.
  virtual void SetChannelInfo(const RavZChannelInfo* maxima);

  const RavZRect& GetGenerateRect() const { return m_genRect; }

 protected:
  // The cache key of a generator's settings: build fills it on the first
  // call (settings made later do not change it); the region key is cleared
  // and the rectangle zeroed.  0.
  int16_t AnswerSettingsKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect,
                            const std::function<void(RavZCacheManKey&)>& build);

  RavZChannelInfo m_channelMax{};
  RavZRect m_genRect;
  int32_t m_genRow = 0;

 private:
  RavEPassLock m_generatorLock;
  RavZSemaphoreXSpin m_keyLock;
  RavZCacheManKey m_settingsKey;
  bool m_settingsKeyBuilt = false;
};
