// The maker's kind of image information (kind 2).  Besides what the base
// holds it records the settings of the facade's develop parameter, written
// into the developed result's copy after a development, and rewrites the
// maker note and a few EXIF tags of an output image so that they describe
// the development rather than the camera's own processing.
//
// The facade's start-up makes one as the engine's prototype, so every stage
// of every development carries a clone of it.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/tiffexif/RavZTiffExifIFD.h"

class RavZTiffExifKorvel;

// The maker's code of a picture size; the portrait size (width and height
// swapped) gives the code plus 0x8000; any other size 0xFFFF.
int32_t RavEKorvelImageSizeCode(int32_t width, int32_t height);

class RavEKorvelImageInfo : public RavEImageInfo {
 public:
  RavEKorvelImageInfo() = default;
  RavEKorvelImageInfo(const RavEKorvelImageInfo& other);
  ~RavEKorvelImageInfo() override = default;

  // --- Base operations overridden ------------------------------------------------------
  // The base's copy and, from another object of this kind, every maker field.
  void Assign(const RavEImageInfo& other) override;
  RavEImageInfo* Clone() const override;
  int32_t GetInfoKind() const override { return RAVE_INFOKIND_KORVEL; }
  // As the base, except that an EXIF colour-space kind other than 1 and 2
  // makes an undetermined colour space 255.
  int16_t ImportFromTiffExif() override;
  // The base's output operation, then the maker's rewrite of the maker note
  // and EXIF tags (only for an EXIF object of the maker's note class).  The
  // base's result.
  int16_t WriteToTiffExif(RavZTiffExif* exif) override;

  // --- Added operations ----------------------------------------------------------------------
  void CopyFrom(const RavEKorvelImageInfo& other) { Assign(other); }
  uint8_t IsDevelopApplied() const { return m_developApplied; }
  int16_t SetDevelopApplied(uint8_t flag) { return Store(m_developApplied, flag); }
  uint8_t IsSaturationApplicable() const { return m_saturationApplicable; }
  int16_t SetSaturationApplicable(uint8_t flag) { return Store(m_saturationApplicable, flag); }
  int32_t GetSaturationLevel() const { return m_saturationLevel; }
  int16_t SetSaturationLevel(int32_t v) { return Store(m_saturationLevel, v); }
  int32_t GetContrastLevel() const { return m_contrastLevel; }
  int16_t SetContrastLevel(int32_t v) { return Store(m_contrastLevel, v); }
  int32_t GetSharpnessLevel() const { return m_sharpnessLevel; }
  int16_t SetSharpnessLevel(int32_t v) { return Store(m_sharpnessLevel, v); }
  int32_t GetTag103Value() const { return m_tag103; }
  int16_t SetTag103Value(int32_t v) { return Store(m_tag103, v); }
  int32_t GetTag116Value() const { return m_tag116; }
  int16_t SetTag116Value(int32_t v) { return Store(m_tag116, v); }
  int32_t GetTag127Value() const { return m_tag127; }
  int16_t SetTag127Value(int32_t v) { return Store(m_tag127, v); }
  // The flag; integer and strength to the outputs given.
  uint8_t GetShadowCorrection(int32_t* integer, double* strength) const;
  int16_t SetShadowCorrection(uint8_t flag, int32_t integer, double strength);
  void GetToneMix(int16_t* v1, uint8_t* v2, int16_t* v3, int16_t* v4) const;
  int16_t SetToneMix(int16_t v1, uint8_t v2, int16_t v3, int16_t v4);
  int32_t GetWhiteBalanceMode() const { return m_wbMode; }
  int16_t SetWhiteBalanceMode(int32_t v) { return Store(m_wbMode, v); }
  int16_t SetExposureCompensation(double v) { return Store(m_exposure, v); }
  double GetExposureCompensation() const { return m_exposure; }
  int16_t SetColorTemperature(double v) { return Store(m_temperature, v); }
  double GetColorTemperature() const { return m_temperature; }
  int16_t SetMiredShift(double v) { return Store(m_miredShift, v); }
  double GetMiredShift() const { return m_miredShift; }
  int16_t SetTint(double v) { return Store(m_tint, v); }
  double GetTint() const { return m_tint; }
  int16_t SetModeParamIndex(int32_t v) { return Store(m_modeParamIndex, v); }
  int32_t GetModeParamIndex() const { return m_modeParamIndex; }
  // The maker's picture quality (maker-note tag 8), not the base's JPEG
  // quality.
  int16_t SetMakerQuality(int32_t v) { return Store(m_quality, v); }
  int32_t GetMakerQuality() const { return m_quality; }
  int16_t SetSizeVariant(int32_t v) { return Store(m_sizeVariant, v); }
  int32_t GetSizeVariant() const { return m_sizeVariant; }
  int16_t SetDevelopedSize(int32_t width, int32_t height);
  void GetDevelopedSize(int32_t* width, int32_t* height) const;
  int16_t SetSecondSize(int32_t a, int32_t b);
  void GetSecondSize(int32_t* a, int32_t* b) const;
  int16_t SetWBFineSteps(int32_t step1, int32_t step2);
  int32_t GetWBFineStep1() const { return m_wbFineSteps[0]; }
  int32_t GetWBFineStep2() const { return m_wbFineSteps[1]; }
  int16_t SetModeParamSub(int32_t v) { return Store(m_modeParamSub, v); }
  int32_t GetModeParamSub() const { return m_modeParamSub; }
  int32_t GetOutputVariant() const { return m_outputVariant; }
  int16_t SetOutputVariant(int32_t v) { return Store(m_outputVariant, v); }
  uint8_t GetDropListFlag() const { return m_dropList; }
  int16_t SetDropListFlag(uint8_t v) { return Store(m_dropList, v); }
  uint8_t GetSkipSizeFlag() const { return m_skipSize; }
  int16_t SetSkipSizeFlag(uint8_t v) { return Store(m_skipSize, v); }
  int32_t GetQualitySub() const { return m_qualitySub; }
  int16_t SetQualitySub(int32_t v) { return Store(m_qualitySub, v); }
  uint8_t HasStoredMakerNote() const { return m_storedNote; }
  // Stores the flag and copies the bytes and the IFD (null: empty).
  int16_t SetStoredMakerNote(uint8_t flag, const RavZBufferINT8U* bytes, const RavZTiffExifIFD* ifd);
  const RavZBufferINT8U& GetStoredMakerNoteBytes() const { return m_storedBytes; }
  const RavZTiffExifIFD& GetStoredMakerNoteIFD() const { return m_storedIFD; }

 private:
  template <class T, class V>
  static int16_t Store(T& field, V value) {
    field = static_cast<T>(value);
    return 0;
  }
  void CopyMakerFields(const RavEKorvelImageInfo& other);
  // The development's settings into the maker note and EXIF tags.
  void WriteDevelopment(RavZTiffExif& exif, RavZTiffExifKorvel& note);

  uint8_t m_developApplied = 0;
  uint8_t m_saturationApplicable = 1;
  int32_t m_saturationLevel = 0;
  int32_t m_contrastLevel = 0;
  int32_t m_sharpnessLevel = 0;
  int32_t m_tag103 = 1;
  int32_t m_tag116 = 0xFFFF;
  int32_t m_tag127 = 0xFFFF;
  int32_t m_wbMode = 0;
  double m_exposure = 0.0;
  double m_temperature = 0.0;
  double m_miredShift = 0.0;
  double m_tint = 0.0;
  int32_t m_outputVariant = 1;
  uint8_t m_dropList = 0;
  int32_t m_modeParamIndex = -1;
  int32_t m_modeParamSub = -1;
  int32_t m_quality = 5;
  int32_t m_sizeVariant = 0;
  int32_t m_developedSize[2] = {-1, -1};
  int32_t m_secondSize[2] = {-1, -1};
  uint8_t m_skipSize = 0;
  int32_t m_qualitySub = 0;
  uint8_t m_storedNote = 0;
  RavZBufferINT8U m_storedBytes;
  RavZTiffExifIFD m_storedIFD;
  int32_t m_wbFineSteps[2] = {0, 0};
  uint8_t m_shadowFlag = 0;
  int32_t m_shadowInteger = 0;
  double m_shadowStrength = 1.0;
  int16_t m_toneMix1 = 0;
  uint8_t m_toneMix2 = 0;
  int16_t m_toneMix3 = 0;
  int16_t m_toneMix4 = 0;
};
