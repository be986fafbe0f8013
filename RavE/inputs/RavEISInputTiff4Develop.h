// A TIFF file developed as if it were raw data: the TIFF reader delivers
// IFD 0 (8-bit RGB, 8-bit RGB with alpha, 16-bit RGB or JPEG-compressed
// data) as 48-bit lines scaled to 4095, 8-bit RGB data are optionally
// smoothed by the edge-preserving filter, and every line becomes linear
// samples of the working space as with the JPEG development input.  Other
// kinds of TIFF data open but fail every line with -1.
//
// Options: the stage placed right after the input takes the option lock,
// sets smoothing and the tone mode, opens its pass and releases the lock
// when that pass closes.
#pragma once

#include <cstdint>

#include "RavE/inputs/RavEDevelopInput.h"
#include "RavE/inputs/RavEImageServerInputTiff.h"

class RavEISInputTiff4Develop : public RavEImageServerInputTiff {
 public:
  RavEISInputTiff4Develop() = default;
  ~RavEISInputTiff4Develop() override;

  int32_t GetClassID() override { return RAVE_CLASSID_INPUT_TIFF4DEVELOP; }
  int32_t GetPixelFormat() override { return RAVE_PIXEL_RGB48; }
  // As the JPEG development input's; smoothing only for 8-bit RGB data.
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  int16_t GetLine(void* line) override;
  int16_t CloseSequentialRead() override;
  RavEImageServerInput* CreateInstance() override;
  int16_t GetToneCurve(RavZCurve* curve, int32_t* kind, RavZCurve* second) override;
  // Maker-note defaults of a Korvel note, whatever software saved the file.
  int16_t MakeUpRawReadParam(RavBRawReadParam* record) override;
  // The TIFF reader's opening of IFD 0, then 48-bit lines on levels 4095,
  // colour type, curves, matrices and the raw description.
  int16_t OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat, RavZRect* imageRect,
                       RavZChannelInfo* black, RavZChannelInfo* maxima, RavEImageInfo* info) override;

  // --- Options and curves ------------------------------------------------------------------
  int16_t LockOptions() {
    m_develop.LockOptions();
    return 0;
  }
  int16_t UnlockOptions() {
    m_develop.UnlockOptions();
    return 0;
  }
  // The smoothing option (the stage's first flag).  0.
  int16_t SetSmoothing(bool on) {
    m_develop.SetSmoothing(on);
    return 0;
  }
  // The tone mode option.  0.
  int16_t SetOption(int32_t toneMode) {
    m_develop.SetToneModeOption(toneMode);
    return 0;
  }
  int16_t SetToneCurves(const RavZCurve* a, const RavZCurve* b) {
    m_develop.SetToneCurves(a, b);
    return 0;
  }
  const RavEDevelopInputCore& GetDevelopCore() const { return m_develop; }

 private:
  RavEDevelopInputCore m_develop;
};

// The stage when it is a TIFF development input (class id 2310), else null.
RavEISInputTiff4Develop* RavEAsTiff4Develop(RavEImageServer* stage);
