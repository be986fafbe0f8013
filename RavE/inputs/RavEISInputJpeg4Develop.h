// A JPEG file (usually a camera's) developed as if it were raw data: the
// JPEG reader decodes it (held whole, so rows can be read in any order),
// the pixels are optionally smoothed by the edge-preserving filter, and
// every line becomes linear 16-bit blue-green-red samples of the working
// space on the scale 0..4095 (the file's tone undone through the colour
// match, its colour space mapped by a matrix, or its own ICC profile
// through colour management).  The raw description says the data are
// already balanced, free of black and in the working space.
//
// Options: the stage placed right after the input takes the option lock,
// sets smoothing, 16-bit decoding and the tone mode, opens its pass and
// releases the lock when that pass closes; a pass copies the options when
// it opens.  Tone mode 0 forces the sRGB conversion, 1 the Adobe RGB one,
// 100 the file's ICC profile; any other value follows the file.
#pragma once

#include <cstdint>

#include "RavE/inputs/RavEDevelopInput.h"
#include "RavE/inputs/RavEImageServerInputJpeg.h"

class RavEISInputJpeg4Develop : public RavEImageServerInputJpeg {
 public:
  RavEISInputJpeg4Develop() = default;
  ~RavEISInputJpeg4Develop() override;

  int32_t GetClassID() override { return RAVE_CLASSID_INPUT_JPEG4DEVELOP; }
  int32_t GetPixelFormat() override { return RAVE_PIXEL_RGB48; }
  // Takes the pass lock (until the close, or released when the set-up
  // fails); with smoothing the reader is opened 7 pixels wider on every
  // side, clipped to the image.  -1 for tone mode 100 without a usable ICC
  // profile.
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  // One line of the request (null skips it): the reader's, the reader's
  // status, -1 when the window is out of step or a conversion fails.
  int16_t GetLine(void* line) override;
  int16_t CloseSequentialRead() override;
  RavEImageServerInput* CreateInstance() override;
  // See RavEDevelopInputCore::GetToneCurve.
  int16_t GetToneCurve(RavZCurve* curve, int32_t* kind, RavZCurve* second) override;
  // Maker-note defaults of a Korvel note; none (0) for a picture whose
  // Software text names the software that re-saves camera pictures.
  int16_t MakeUpRawReadParam(RavBRawReadParam* record) override;
  // The JPEG reader's opening (whole-image mode; 16-bit decoding as the
  // options say unless tone mode 100), then levels 4095, colour type,
  // curves, matrices and the raw description.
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
  // The 16-bit decoding option (the stage's second flag).  0.
  int16_t SetDecode16Option(bool on) {
    m_develop.SetDecode16Option(on);
    return 0;
  }
  // The tone mode option.  0.
  int16_t SetOption(int32_t toneMode) {
    m_develop.SetToneModeOption(toneMode);
    return 0;
  }
  // Curves that undo the file's tone, kept over later opens (see
  // RavEDevelopInputCore::SetToneCurves).  0.
  int16_t SetToneCurves(const RavZCurve* a, const RavZCurve* b) {
    m_develop.SetToneCurves(a, b);
    return 0;
  }
  const RavEDevelopInputCore& GetDevelopCore() const { return m_develop; }

 private:
  RavEDevelopInputCore m_develop;
};

// The stage when it is a JPEG development input (class id 2320), else null.
RavEISInputJpeg4Develop* RavEAsJpeg4Develop(RavEImageServer* stage);
