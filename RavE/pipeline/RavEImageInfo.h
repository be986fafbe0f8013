// The descriptive record that travels with the pixels of a chain.  Each
// stage holds one (a clone of the engine's prototype); inputs fill it from
// the file, filters pass their source's, and the developed result hands it
// to the caller.  It carries the file's TIFF/EXIF object, saving options,
// orientation codes, factors, a colour conversion, tone curves, the colour
// space, an ICC profile, the raw sensor description (shared, not copied, by
// clones) and two texts for export, and writes these into an EXIF object
// for export.
//
// An image information object is changed only by the stage that owns it,
// before or between passes; its two texts carry their own locks.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEImageBasicFunctions.h"
#include "RavE/pipeline/RavERawInfo.h"
#include "RavZ/color/RavZColorMatch.h"
#include "RavZ/color/RavZCurve.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZString.h"

class RavZTiffExif;

// The image-file codec's saving options: a plain record copied whole.
struct RavESaveOptions {
  int32_t qualitySet;
  int32_t quality;
  uint8_t rest[544];
};
static_assert(sizeof(RavESaveOptions) == 552, "the saving options are a 552-byte record");

// Kinds answered by GetInfoKind.
inline constexpr int32_t RAVE_INFOKIND_BASE = 0;
inline constexpr int32_t RAVE_INFOKIND_KORVEL = 2;

// Colour-space codes.
inline constexpr int32_t RAVE_COLORSPACE_UNKNOWN = -1;
inline constexpr int32_t RAVE_COLORSPACE_SRGB = 0;
inline constexpr int32_t RAVE_COLORSPACE_ADOBERGB = 1;

// The source format code while no reader produced the image.
inline constexpr int32_t RAVE_SOURCEFORMAT_NONE = -2;

class RavEImageInfo : public RavZObjContents, public RavEImageTypeDefine, public RavZColor3DTypeDefine {
 public:
  RavEImageInfo();
  // Copies every field: the EXIF object is duplicated, the raw description
  // shared.
  RavEImageInfo(const RavEImageInfo& other);
  RavEImageInfo& operator=(const RavEImageInfo&) = delete;
  ~RavEImageInfo() override;

  // Virtual operations, in table order.
  virtual void Assign(const RavEImageInfo& other);
  // A new object copied from this one; null on allocation failure.
  virtual RavEImageInfo* Clone() const;
  virtual int32_t GetInfoKind() const { return RAVE_INFOKIND_BASE; }
  virtual RavZTiffExif* GetTiffExif() const { return m_tiffExif; }
  // Deletes the held object and stores a duplicate of the given one (or
  // none).  0.
  virtual int16_t SetTiffExif(const RavZTiffExif* exif);
  virtual int32_t GetSourceFormat() const { return m_sourceFormat; }
  virtual void SetSourceFormat(int32_t code) { m_sourceFormat = code; }
  // -1 above 100 (nothing changes); else quality set 1 and the quality.
  virtual int16_t SetQuality(int32_t quality);
  virtual void SetSaveOptions(const RavESaveOptions& options) { m_saveOptions = options; }
  virtual RavESaveOptions* GetSaveOptions() { return &m_saveOptions; }
  virtual int32_t IsQualitySet() const { return m_saveOptions.qualitySet; }
  virtual int32_t GetQuality() const { return m_saveOptions.quality; }
  virtual void GetFactors(double* x, double* y) const;
  virtual void SetFactors(double x, double y);
  virtual double GetFactor() const { return m_factor; }
  virtual void SetFactor(double f) { m_factor = f; }
  virtual int32_t GetOrientation() const { return m_orientation; }
  virtual void SetOrientation(int32_t code) { m_orientation = code; }
  virtual int32_t GetRecordedOrientation() const { return m_recordedOrientation; }
  virtual void SetRecordedOrientation(int32_t code) { m_recordedOrientation = code; }
  virtual int32_t GetOrientation3() const { return m_orientation3; }
  virtual void SetOrientation3(int32_t v) { m_orientation3 = v; }
  virtual RavZColorMatch* GetColorMatch() { return &m_colorMatch; }
  // Copies the given conversion, or resets to the defaults for null.  0.
  virtual int16_t SetColorMatch(const RavZColorMatch* match);
  // x below 0: curve A (the file's tone curve).  Otherwise curve B rebuilt
  // from ten points (t, a t^2), t = 0.1 ... 1.0, a = (x - 0.5) * 0.4.
  virtual RavZCurve* GetToneCurve(double x);
  // Copies the points into curve A, or clears it.  0.
  virtual int16_t SetToneCurve(const RavZCurve* curve);
  virtual RavZCurve* GetCurveC() { return &m_curveC; }
  virtual RavZCurve* GetCurveD() { return &m_curveD; }
  virtual RavZCurve* GetCurveE() { return &m_curveE; }
  // Each given curve copied into C, D, E; null clears that curve.  0.
  virtual int16_t SetCurves(const RavZCurve* c, const RavZCurve* d, const RavZCurve* e);
  virtual double GetValue1() const { return m_values[0]; }
  virtual double GetValue2() const { return m_values[1]; }
  virtual double GetValue3() const { return m_values[2]; }
  virtual int16_t SetValues(double v1, double v2, double v3);
  virtual int32_t GetColorSpace() const { return m_colorSpace; }
  virtual void SetColorSpace(int32_t code) { m_colorSpace = code; }
  virtual int32_t GetCode2() const { return m_code2; }
  virtual void SetCode2(int32_t code) { m_code2 = code; }
  // Null when no profile is held.
  virtual RavZBufferINT8U* GetIccProfile();
  // Copies the bytes, or frees the buffer for null.
  virtual void SetIccProfile(const RavZBufferINT8U* profile);
  // Drops the EXIF object; source format -2, quality 95, software text the
  // engine's product string.
  virtual void Reset();
  virtual int32_t GetValue4() const { return m_value4; }
  virtual void SetValue4(int32_t v) { m_value4 = v; }
  virtual uint8_t GetFlag1() const { return m_flags[0]; }
  virtual void SetFlag1(uint8_t f) { m_flags[0] = f; }
  virtual uint8_t GetFlag2() const { return m_flags[1]; }
  virtual void SetFlag2(uint8_t f) { m_flags[1] = f; }
  virtual uint8_t GetFlag3() const { return m_flags[2]; }
  virtual void SetFlag3(uint8_t f) { m_flags[2] = f; }
  // Null when the text is empty.  The pointer stays valid until the text
  // changes.
  virtual const char* GetSoftware() const;
  virtual int16_t SetSoftware(const char* text);
  virtual const char* GetDateText() const;
  virtual int16_t SetDateText(const char* text);
  virtual int32_t GetExportOrientation() const { return m_exportOrientation; }
  virtual void SetExportOrientation(int32_t code) { m_exportOrientation = code; }
  virtual int16_t SetSourcePath(const char* path);
  // Takes orientation, colour conversion, ICC profile and colour space from
  // the held EXIF object (nothing without one).  0.
  virtual int16_t ImportFromTiffExif();
  // Writes software (305), date (306), export orientation (274) and the ICC
  // profile into exif; -1 for null.
  virtual int16_t WriteToTiffExif(RavZTiffExif* exif);
  // A duplicate of the held EXIF object with WriteToTiffExif applied, shared
  // into out on success; -1 without an EXIF object.
  virtual int16_t MakeExportExif(RavZObjContainer<RavZTiffExif>& out);

  // The held raw description (null when none).
  RavERawInfo* GetRawInfo() const { return m_rawInfo.GetObject(); }
  // Stores a new copy of the given description (or none).  0, or -1 when
  // the copy cannot be made.
  int16_t SetRawInfo(const RavERawInfo* raw);
  // The raw-description container (shared by clones).
  const RavZObjContainer<RavERawInfo>& GetRawInfoContainer() const { return m_rawInfo; }

 private:
  void CopyFields(const RavEImageInfo& other);

  RavZTiffExif* m_tiffExif = nullptr;
  int32_t m_sourceFormat = RAVE_SOURCEFORMAT_NONE;
  RavESaveOptions m_saveOptions;
  int32_t m_orientation = 1;
  int32_t m_recordedOrientation = 1;
  int32_t m_orientation3 = 1;
  double m_factorX = 1.0;
  double m_factorY = 1.0;
  double m_factor = 1.0;
  RavZColorMatch m_colorMatch;
  RavZCurve m_curveA;
  RavZCurve m_curveB;
  RavZCurve m_curveC;
  RavZCurve m_curveD;
  RavZCurve m_curveE;
  double m_values[3] = {21.6, 35.0, 35.0};
  int32_t m_colorSpace = RAVE_COLORSPACE_UNKNOWN;
  int32_t m_code2 = -1;
  RavZBufferINT8U m_iccProfile;
  RavZObjContainer<RavERawInfo> m_rawInfo;
  int32_t m_value4 = 1;
  uint8_t m_flags[3] = {0, 0, 0};
  RavZString m_software;
  RavZString m_dateText;
  int32_t m_exportOrientation = 1;
};
