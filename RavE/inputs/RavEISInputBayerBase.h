// The common base of every input that delivers undemosaiced sensor data: one
// 16-bit sample per pixel in a colour-filter-array layout (pixel format 17,
// or 16 for samples left unscaled).
//
// It reads the file's TIFF/EXIF structure into the image information,
// describes what does not depend on the camera maker (colour space of the
// shot, sensitivity, user comment), and handles the white-level scale: a
// raw file whose exposure scale lifts its data above the sensor's range gets
// channel maxima lowered by a gain so that highlights keep headroom.  Its
// second base is the format-recognition face every raw input carries.
#pragma once

#include <cstdint>
#include <string>

#include "RavE/inputs/RavEImageServerInput.h"
#include "RavE/pipeline/RavERawInfo.h"
#include "RavZ/foundation/RavZStatus.h"
#include "RavZ/tiffexif/RavZFileFormatChecker.h"

class RavZTiffExif;

// The status of an open that refuses a file for a form the input does not
// read (a compression, a colour-filter layout, a camera model) rather than
// for damage, which answers -1 (RAVE_INPUT_DAMAGED): the "not supported"
// value of the status table, so a caller can tell the two apart.
inline constexpr int16_t RAVE_INPUT_NOT_SUPPORTED = RAVZ_ST_UNSUPPORTED;
// The status of an open that refuses a file as damaged: its bytes or its
// values cannot be developed.
inline constexpr int16_t RAVE_INPUT_DAMAGED = RAVZ_ST_FAIL;

// Code-text items of the raw description with a known use.
inline constexpr int32_t RAVE_RAWINFO_CODETEXT_SHOT_COLORSPACE = 0;
inline constexpr int32_t RAVE_RAWINFO_CODETEXT_COMMENT = 1;
inline constexpr int32_t RAVE_RAWINFO_CODETEXT_PROFILE = 2;
inline constexpr int32_t RAVE_RAWINFO_CODETEXT_OTHER_PROFILE = 3;

// The sensitivity record is the description's item of three doubles:
// two constants of the stages that read it and the ISO speed / 100.
inline constexpr double RAVE_SENSITIVITY_FIRST = 1.5;
inline constexpr double RAVE_SENSITIVITY_SECOND = 1.2;

// White-scale modes of QueryWhiteScale.
inline constexpr int32_t RAVE_WHITESCALE_NONE = 0;
inline constexpr int32_t RAVE_WHITESCALE_FIXED = 1;
inline constexpr int32_t RAVE_WHITESCALE_GAIN = 2;

class RavEISInputBayerBase : public RavEImageServerInputStorage, public RavZFileFormatChecker {
 public:
  RavEISInputBayerBase() = default;
  ~RavEISInputBayerBase() override;

  // The white scale and true while the scale is valid; 1.0 and false
  // otherwise.
  bool GetWhiteScale(double* out) override;
  // Marks the storage's read phase, then the storage input's line.
  int16_t GetLine(void* line) override;
  // Raw inputs are random access unless a concrete input says otherwise.
  bool IsSequentialOnly() override { return false; }
  // The storage input's opening, then the rule of what a development can
  // use (RavERawValueRule.h): values it refuses close the input again and
  // answer RAVE_INPUT_DAMAGED with the fault kept; then the white-scale
  // decision.
  int16_t OpenInternalProfiled(RavZStorage* storage, int32_t pixelFormat) override;
  // The crop cleared, pixel format (16, 17 or 48; -2 means 17), black
  // levels 0, maxima 4095, the TIFF/EXIF structure read into the
  // information and the maker-independent raw description attached.
  // Concrete inputs call it first and add their own description.
  int16_t OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat, RavZRect* imageRect,
                       RavZChannelInfo* black, RavZChannelInfo* maxima, RavEImageInfo* info) override;

  // The white scale of the format and its mode: writes 1.0 and answers
  // RAVE_WHITESCALE_GAIN (scale 1.0 adjusted by the camera's gain).
  virtual int32_t QueryWhiteScale(double* out);

  bool IsWhiteScaleValid() const { return m_whiteScaleValid != 0; }
  // What made the last opening fail, as a sentence naming the value where
  // the input can tell one (the raw-value rule's, the maker's input's own);
  // empty after a good opening or when the input names none.
  const std::string& GetOpenFault() const { return m_openFault; }

 protected:
  std::string m_openFault;
  double m_whiteScale = 1.0;
  uint8_t m_whiteScaleValid = 1;
};

// The maker-independent part of a raw description from a TIFF/EXIF object:
// for the JPEG and TIFF development inputs (classId 2320, 2310) the embedded
// ICC profile's kind and description, then colour space of the shot,
// sensitivity and user comment.  0, or -1 when either object is missing.
int16_t RavEFillRawInfoFromExif(RavERawInfo* raw, RavZTiffExif* exif, int32_t classId);
