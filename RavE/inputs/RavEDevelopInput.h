// What the JPEG and TIFF development inputs share: the colour set-up that
// turns a developed picture back into linear samples of the working space,
// the raw description that tells the chain the data are already balanced,
// black-free and in the working space, the colour-management path for a
// file's own ICC profile, and the edge-preserving smoothing of decoded
// pixels over a window of 15 lines.
//
// RavEDevelopInputCore holds the state both inputs carry (options, curves,
// matrices, the conversion objects and the smoothing window) and runs the
// parts of a pass that do not depend on the reader: the inputs derive from
// different readers and hand the core a function that reads the next
// reader row.
//
// Samples are three 16-bit channels in blue-green-red order on the scale
// 0..4095; 16-bit JPEG decoding gives signed samples (slightly below 0 or
// above the top after the YCbCr conversion), everything else unsigned.
#pragma once

#include <cstdint>
#include <functional>

#include "RavZ/bitmap/RavZcmsTransform.h"
#include "RavZ/color/RavZColorMatch.h"
#include "RavZ/color/RavZCurve.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZFIFOPixelLine.h"
#include "RavZ/foundation/RavZMatrix3.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZPixel48.h"
#include "RavZ/foundation/RavZRect.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"

class RavBRawReadParam;
class RavEImageInfo;
class RavERawInfo;
class RavZStorage;
class RavZTiffExif;

// Top level of the inputs' samples.
inline constexpr int32_t RAVE_DEVELOP_INPUT_LEVEL = 4095;
// Tone mode option that selects the file's own ICC profile.
inline constexpr int32_t RAVE_DEVELOP_TONE_ICC = 100;
// Smoothing window: radius, lines, distance threshold and step limit.
inline constexpr int32_t RAVE_DEVELOP_SMOOTH_RADIUS = 7;
inline constexpr int32_t RAVE_DEVELOP_SMOOTH_LINES = 2 * RAVE_DEVELOP_SMOOTH_RADIUS + 1;
inline constexpr int32_t RAVE_DEVELOP_SMOOTH_THRESHOLD = 144;
inline constexpr int32_t RAVE_DEVELOP_SMOOTH_LIMIT = 7;
// Code of the embedded-profile item of the raw description for a profile
// that is neither sRGB nor Adobe RGB.
inline constexpr int32_t RAVE_DEVELOP_PROFILE_OTHER = 100;

// --- Shared operations -------------------------------------------------------------------

// The file's tone curves and colour matrices into the working space.  The
// development colour callback is asked first; what it does not give comes
// from the defaults (a base tone curve composed with a 1/1.15 power and the
// sRGB encoding curve for colour type 1, with a 1/(1.15 x 2.2) power for
// colour type 2; the sRGB and Adobe RGB matrices into the working space,
// blue-green-red order).  Curves are made only when curve1 and curve2 are
// given.  0, or the status of a failed curve operation.
int16_t RavEDevelopInputColorSetup(RavZStorage* storage, RavZTiffExif* exif, RavZCurve* curve1, RavZCurve* curve2,
                                   bool* curvesSet, RavZMatrix3* matrix1, RavZMatrix3* matrix2,
                                   bool* matricesFromCallback);

// The colour match's tone stage (gamma 1, the top level, the curve) and its
// input matrix (off for the identity).  0.
int16_t RavEDevelopInputSetupColorMatch(RavZColorMatch* match, const RavZMatrix3& matrix, int32_t topLevel,
                                        const RavZCurve* curve);

// The raw description of a developed picture: the EXIF part when there is a
// TIFF structure (-1 when that fails), the colour type's code (1 Adobe RGB,
// 0 otherwise), Tmc factors 0 and 0, exposure scale 1, white balance 1/1 at
// 6500 K and tint 0.003, black levels 0, and the matrix as working camera
// matrix and calibration matrix 3.
int16_t RavEDevelopInputMakeRawInfo(RavERawInfo* raw, const RavZMatrix3& matrix, RavZTiffExif* exif, int32_t colourType,
                                    int32_t classId);

// A transform from the file's ICC profile into the working-space profile,
// made only when the raw description names a profile of another space (code
// 100) and the TIFF structure holds it; with toneCurve, the transform's grey
// response over 256 points.  0, or -1 (transform empty).
int16_t RavEDevelopInputMakeIccTransform(RavZObjContainer<RavZcmsTransform>* out, RavEImageInfo* info,
                                         RavZCurve* toneCurve);

// Converts count pixels through the transform: scaled to 16 bits into the
// first half of scratch (2 x count pixels), translated into its second half
// and scaled back into the line.  0, or -1 with the line unchanged when the
// transform fails (a line left in the file's space would pass for a
// converted one).
int16_t RavEDevelopInputIccConvertLine(RavZcmsTransform* transform, _RAVZPIXEL48* line, int32_t count,
                                       _RAVZPIXEL48* scratch);

// The smoothing filter on signed and on unsigned samples.  lines are 2 x
// radius + 1 lines of count + 2 x radius pixels centred on the current line
// (pixel x of the output at x + radius); scratch holds count + 2 x radius
// pixels.  A pixel moves toward the mean of its neighbours that lie within
// the distance threshold (sum of the three channel differences), first down
// the columns, then along the row, by at most the limit per channel.  0.
int16_t RavEDevelopInputSmoothLine(_RAVZPIXEL48* out, const _RAVZPIXEL48* const* lines, int32_t count, int32_t radius,
                                   _RAVZPIXEL48* scratch);
int16_t RavEDevelopInputSmoothLineU16(_RAVZPIXEL48* out, const _RAVZPIXEL48* const* lines, int32_t count,
                                      int32_t radius, _RAVZPIXEL48* scratch);

// --- The shared state ---------------------------------------------------------------------

class RavEDevelopInputCore {
 public:
  // Reads the next row of the reader's pass into a line (null: drop it).
  using ReadRow = std::function<int16_t(_RAVZPIXEL48* line)>;

  RavEDevelopInputCore();
  ~RavEDevelopInputCore();
  RavEDevelopInputCore(const RavEDevelopInputCore&) = delete;
  RavEDevelopInputCore& operator=(const RavEDevelopInputCore&) = delete;

  // --- Options, changed by the configuring stage under the option lock -----------------
  void LockOptions() { m_optionLock.Lock(__LINE__, kOptionLockLabel); }
  void UnlockOptions() { m_optionLock.Unlock(); }
  // Whether the calling thread holds the option lock.
  bool AreOptionsLockedByCaller() const {
    return m_optionLock.IsHeld() && m_optionLock.GetOwner() == RavZSemaphoreXThreadId();
  }
  void SetSmoothing(bool on) { m_smoothingOption = on ? 1 : 0; }
  void SetToneModeOption(int32_t mode) { m_toneModeOption = mode; }
  void SetDecode16Option(bool on) { m_decode16Option = on ? 1 : 0; }
  bool GetSmoothingOption() const { return m_smoothingOption != 0; }
  int32_t GetToneModeOption() const { return m_toneModeOption; }
  bool GetDecode16Option() const { return m_decode16Option != 0; }

  // A given: both tone curves become a, b the second (a when b is absent);
  // only b: both become b; the curves count as set.  Neither: not set.
  void SetToneCurves(const RavZCurve* a, const RavZCurve* b);

  // --- Opening -------------------------------------------------------------------------
  // After the reader opened: colour type, curves and matrices, and the raw
  // description attached to info.  0 or a failing step's status.
  int16_t Open(RavZStorage* storage, RavEImageInfo* info, int32_t classId);
  int32_t GetColourType() const { return m_colourType; }
  // The colour type a tone mode selects: option 0 gives 1, option 1 gives 2,
  // any other the file's.
  int32_t EffectiveColourType(int32_t toneMode) const;
  const RavZMatrix3& GetMatrix(int32_t colourType) const { return colourType == 2 ? m_matrix2 : m_matrix1; }
  const RavZCurve& GetCurve(int32_t colourType) const { return colourType == 2 ? m_tone2 : m_tone1; }
  bool AreMatricesFromCallback() const { return m_matricesFromCallback; }

  // Tone curve of the input (GetToneCurve): with tone mode option 100 the
  // colour-management curve (the transform made on first use) and kind 3,
  // else the curve of the effective colour type and that type; second is
  // the parameter tone curve.  0, or -1 when the transform cannot be made.
  int16_t GetToneCurve(RavEImageInfo* info, RavZCurve* curve, int32_t* kind, RavZCurve* second);
  // The maker-note defaults of a Korvel structure into the record; the
  // record's own tone curve becomes the parameter tone curve.  0 (nothing
  // for other files); with checkSoftware, nothing either for a picture whose
  // Software text names the software that re-saves camera pictures.
  int16_t MakeUpRawReadParam(RavEImageInfo* info, RavBRawReadParam* record, bool checkSoftware);

  // --- Passes --------------------------------------------------------------------------
  // Takes the pass lock and copies the options into the pass (smoothing only
  // where the reader's data allow it).
  void BeginPass(bool smoothingAllowed);
  bool PassSmoothing() const { return m_passSmoothing != 0; }
  // Whether the calling thread holds the pass (closing is for that thread).
  bool IsPassOpenByCaller() const;
  // Whether a pass is open at all.  Lines may be pulled on another thread
  // than the one that opened the pass: a pipeline-thread stage opens its
  // source on the consumer's thread and reads it on its own.
  bool IsPassOpen() const;
  int32_t PassToneMode() const { return m_passToneMode; }
  // The request clipped to the image; the rectangle the reader is opened on
  // (the request, or the request widened by the radius and clipped).
  void SetRequest(const RavZRect* rect, const RavZRect& image);
  const RavZRect& GetRequest() const { return m_request; }
  RavZRect ReaderRect() const { return m_passSmoothing ? m_clippedExtended : m_request; }
  // The window, scratch line and colour conversion of the pass.  0 or -1.
  int16_t PreparePass(RavEImageInfo* info);
  // The pass's next line into line (request width pixels; null skips it).
  // signedSamples: the reader's samples are signed.  0, or the status of
  // the reader or of a conversion.
  int16_t GetLine(_RAVZPIXEL48* line, bool signedSamples, const ReadRow& read);
  int32_t GetOutputRow() const { return m_nextOutputRow; }
  // Frees the pass's window and lines and releases the pass lock.
  void EndPass();

 private:
  static constexpr const char* kOptionLockLabel = ".\\RavEDevelopInputOptions";
  static constexpr const char* kPassLockLabel = ".\\RavEDevelopInputPass";

  // The colour conversion of a line in place (count pixels).
  int16_t Convert(_RAVZPIXEL48* line, int32_t count, bool signedSamples);
  int16_t FillWindow(const ReadRow& read);

  RavZColorMatch m_match;
  RavZRect m_request;
  RavZObjContainer<RavZcmsTransform> m_transform;
  RavZCurve m_cmsTone;
  RavZBufferRAVZPIXEL48 m_conversionLine;
  uint8_t m_passSmoothing = 0;
  uint8_t m_smoothingOption = 0;
  int32_t m_passToneMode = -1;
  int32_t m_colourType = -1;
  int32_t m_toneModeOption = -1;
  uint8_t m_decode16Option = 0;
  RavZRect m_extended;
  RavZRect m_clippedExtended;
  int32_t m_nextSourceRow = 0;
  int32_t m_nextOutputRow = 0;
  RavZFIFOPixelLine<_RAVZPIXEL48> m_window;
  // A window line taken for a row not read yet.
  _RAVZPIXEL48* m_pending = nullptr;
  RavZBufferRAVZPIXEL48 m_scratch;
  RavZSemaphoreXSpin m_passLock;
  RavZSemaphoreXSpin m_optionLock;
  RavZCurve m_tone1;
  RavZCurve m_tone2;
  bool m_curvesSet = false;
  RavZCurve m_paramTone;
  RavZMatrix3 m_matrix1;
  RavZMatrix3 m_matrix2;
  bool m_matricesFromCallback = false;
};
