// DNG files: the reader class (the camera maker's note found in DNG private
// data) and the record of raw-description values from which an export
// builds the DNG colour, level and layout tags.
//
// The private data is untrusted: its signature is compared only when it
// holds at least 10 bytes, the note IFD's offset must lie inside it, and the
// note is read through the bounds-checked IFD reader.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZBufferRavZTiffExifRational.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/tiffexif/RavZTiffExif.h"

constexpr int32_t RAVZ_FILETYPE_DNG = 120;

// The raw description a DNG export writes (defaults: linear raw, RGGB, one
// layout, identity matrices, illuminants 17 and 21, unit balances, the D65
// white point, baseline exposure 0).
class RavZTiffExifDNGWriteInfo : public RavZObjContents, public RavZTiffExifTypeDefine {
 public:
  RavZTiffExifDNGWriteInfo();
  ~RavZTiffExifDNGWriteInfo() override = default;

  // The given (x, y), or the D65 white point of the sRGB primaries.
  void SetAsShotWhiteXY(const double* xy = nullptr);

  // Value builders: 0, or -1 when the record does not give the tag.
  int16_t GetCFAPlaneColor(RavZBufferINT8U& out) const;
  int16_t GetColorMatrix1(RavZBufferRavZTiffExifSrational& out) const;
  int16_t GetColorMatrix2(RavZBufferRavZTiffExifSrational& out) const;
  int16_t GetAnalogBalance(RavZBufferRavZTiffExifRational& out) const;
  int16_t GetAsShotNeutral(RavZBufferRavZTiffExifRational& out) const;
  int16_t GetAsShotWhiteXY(RavZBufferRavZTiffExifRational& out) const;
  int16_t GetBaselineExposure(RavZBufferRavZTiffExifSrational& out) const;
  // The tag holds the transpose of the nine stored values.
  static int16_t MakeBayerColorMatrix(RavZBufferRavZTiffExifSrational& out, const double matrix[9]);
  // The twelve values of the cyan-magenta-yellow-green patterns.
  static int16_t MakeCMYGColorMatrix(RavZBufferRavZTiffExifSrational& out);

  uint16_t m_photometric = 34892;
  int32_t m_cfaCode = 0;
  int32_t m_cfaLayout = 1;
  double m_colorMatrix1[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double m_colorMatrix2[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  int32_t m_illuminant1 = 17;
  int32_t m_illuminant2 = 21;
  double m_analogBalance[3] = {1.0, 1.0, 1.0};
  double m_asShotNeutral[3] = {1.0, 1.0, 1.0};
  bool m_asShotNeutralValid = false;
  double m_asShotWhiteXY[2] = {0.0, 0.0};
  double m_baselineExposure = 0.0;
  bool m_blackLevelRepeatGiven = false;
  uint16_t m_blackLevelRepeatRows = 1;
  uint16_t m_blackLevelRepeatColumns = 1;
  bool m_blackLevelsGiven = false;
  RavZBufferINT16U m_blackLevels;
  uint16_t m_defaultCropOrigin[2] = {0, 0};
  uint16_t m_defaultCropSize[2] = {0, 0};
};

class RavZTiffExifDNG : public RavZTiffExif {
 public:
  RavZTiffExifDNG();
  RavZTiffExifDNG(const RavZTiffExifDNG& other);
  ~RavZTiffExifDNG() override = default;

  RavZTiffExif* Dup() const override;
  int32_t GetClassType() const override { return 130; }
  int32_t GetExifColorSpace() override;
  // DateTimeOriginal moves from IFD0 to the Exif IFD.
  int16_t NormalizeTags() override;
  // The maker's note from DNGPrivateData (50740), through the maker-note
  // library's Korvel parser; nothing is attached for another signature or
  // while that parser is not registered.
  int16_t AttachMakerNote(RavZStorage* storage) override;
  virtual int16_t CopyFrom(const RavZTiffExif& other) { return Copy(other); }
  // Read, check the DNG tags and prove that the storage holds all the data
  // the structure references; the (even) end of that data on success.
  virtual int16_t ReadWithPrivateData(RavZStorage* storage, int64_t* end);

  // Photometric interpretation of the raw image (the first of IFD0 and the
  // sub-IFDs with NewSubfileType 0 or none) when it is CFA or linear raw;
  // -1 otherwise.
  int32_t GetRawPhotometricInterpretation() const;

  // 0 for at least 8 bytes beginning "II*\0" or "MM\0*"; -1 otherwise.
  static int16_t IsTiffHeader(const RavZBufferINT8U& bytes);
};
