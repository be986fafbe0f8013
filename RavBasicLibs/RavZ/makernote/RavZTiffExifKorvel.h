// The Korvel maker note: "ZOT", a zero byte and the note's byte order ("MM" or
// "II"), then the note IFD at byte 6.  Offsets inside the note count from the
// note's first byte, so the note can sit in a TIFF file, a JPEG APP1 segment
// or DNG private data unchanged.  The class is also the engine's prototype for
// ".kvr" files: a file without a note still reads, and every getter then
// gives its missing-tag answer.
//
// Every note byte is untrusted: values are read through the bounds-checked
// byte reader and counted blobs are checked against the tag's own bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "RavZ/color/RavZCurve.h"
#include "RavZ/color/RavZWBCalc.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/foundation/RavZVector3.h"
#include "RavZ/foundation/RavZPixelDefects.h"
#include "RavZ/tiffexif/RavZTiffExifWithMakerNote.h"

class RavZTiffExifKorvel : public RavZTiffExifWithMakerNote {
 public:
  static constexpr int32_t kHeaderSize = 6;
  static constexpr int32_t kDNGHeaderSize = 10;

  // One mode parameter set of tag 538.
  struct _KVR_MODEPRM_SET {
    int16_t modeKey = 0;
    int16_t field1 = 0, field2 = 0, field3 = 0;
    int16_t matrixIndex = -1;
    int16_t toneIndex = -1;
    int16_t field4 = -1;
    int16_t subValue = -1;
    int16_t field6 = -1;
    int16_t field7 = 0, field8 = 0, field9 = 0, field10 = 0;
  };
  // One white-balance preset record of tag 557.
  struct _KVR_WBPRESET_GAIN {
    int32_t type = 0;
    double r = 1.0, b = 1.0, g = 1.0;
    // False for a record whose green words add up to 0 (its gains are then
    // the unit gains above).
    bool readable = true;
  };
  // One light-source record of tag 556.
  struct _KVR_LIGHTSOURCE {
    uint16_t code = 0;
    uint16_t kelvin = 0;
    double tint = 0.0;
  };
  // Huffman table of tag 544: kind 1 (13 entries) or 3 (15 entries).
  struct _KVR_HUFFMAN_TABLE {
    int32_t kind = 0;
    int32_t entries = 0;
    uint16_t header[6] = {};
    uint16_t codes[15] = {};
    uint8_t lengths[15] = {};
  };
  // Tag 546: red and blue factor per step for the negative and positive
  // direction of two fine-adjustment axes (f0,f1 axis 1 negative; f2,f3
  // axis 1 positive; f4,f5 axis 2 negative; f6,f7 axis 2 positive) and the
  // camera's own steps on the two axes.
  struct _KVR_WBADJUST_STEPS {
    double f[8] = {1.016, 0.981, 0.984, 1.019, 1.04, 1.03, 0.975, 0.97};
    int32_t steps[2] = {0, 0};
  };
  using KVR_MODEPRM_SET = _KVR_MODEPRM_SET;
  using KVR_WBPRESET_GAIN = _KVR_WBPRESET_GAIN;

  RavZTiffExifKorvel();
  explicit RavZTiffExifKorvel(const RavZTiffExif& plain);
  RavZTiffExifKorvel(const RavZTiffExifKorvel& other);

  int32_t GetClassType() const override { return 30; }
  const char* GetClassTypeName() const override { return "Korvel"; }
  RavZTiffExif* Dup() const override;
  virtual int16_t CopyFrom(const RavZTiffExifKorvel& other) { return Copy(other); }

  // The base exports over a copy whose note has lost tags 3 and 4 (the
  // preview's length and position, which point at nothing in a written file).
  RavZTiffExif* CreateExportExif(int32_t width, int32_t height, int32_t bitsPerSample, int32_t samplesPerPixel,
                                 const _RAVZPIXEL48* black, const _RAVZPIXEL48* white, int32_t xResolution,
                                 int32_t yResolution, int32_t thumbnailWidth, int32_t thumbnailHeight,
                                 const RavZBufferINT8U* thumbnail, bool thumbnailIsJpeg, bool photographic,
                                 int32_t colorKind, int32_t exifVersion, bool dropDngTags,
                                 const RavZTagNumberList* keep) override;
  RavZTiffExif* CreateExportExifForJpeg(int32_t width, int32_t height, int32_t xResolution, int32_t yResolution,
                                        int32_t thumbnailWidth, int32_t thumbnailHeight,
                                        const RavZBufferINT8U* thumbnail, bool thumbnailIsJpeg, bool withExif,
                                        int32_t colorKind, int32_t yCbCrPositioning, int32_t exifVersion,
                                        const RavZTagNumberList* keep) override;

  // Header tests.  Answer the IFD position within the note (6, or 10 for the
  // DNG private-data form) or -1.
  int32_t CheckMakerNoteHeader(const uint8_t* bytes, int32_t length) override;
  static int32_t CheckNoteHeader(const uint8_t* bytes, int32_t length, bool* bigEndian = nullptr);
  int32_t GetMakerNoteHeaderSize() const override { return kHeaderSize; }
  int16_t MakeMakerNoteHeader(uint8_t* destination) override;
  int32_t GetMakerNoteOffsetBase(int32_t tiffBase, uint32_t valuePosition) const override;
  int16_t SetTagNameTable(const RavZTiffExifTagName* table) override;
  int32_t GetColorSpaceKind() override;

  // A ".kvr" file start: at least 512 bytes, "MM", and "KORVEL" or "VERIVAZ"
  // starting at some byte 2..505.
  static bool CheckKVRHeader(const uint8_t* bytes, int64_t length);

  // --- Model ---------------------------------------------------------------------
  int16_t GetCameraModelIndex(int32_t& index) const;
  static bool IsSupportedModelIndex(int32_t index);
  static bool IsSupportedModelIndexAbove1(int32_t index);
  static bool IsModelIndexGroup11To15(int32_t index);
  static bool IsModelIndex1To10(int32_t index);
  static bool IsModelIndexGroup8To15(int32_t index);
  static bool IsModelIndexGroup10To15(int32_t index);
  static void SetModelEnableFlag8(int32_t v);
  static void SetModelEnableFlag9(int32_t v);
  static void SetModelEnableFlag10(int32_t v);
  static void SetModelEnableFlag11(int32_t v);
  static void SetModelEnableFlag12(int32_t v);
  static void SetModelEnableFlag13(int32_t v);
  static void ResetModelEnableFlags();

  // --- Scalar tags ---------------------------------------------------------------
  int16_t GetVersion0000(uint8_t out[4]) const;
  int32_t GetTag0003() const;
  int32_t GetTag0004() const;
  // Absolute storage position of the note's preview JPEG, -1 without tag 4.
  int64_t GetPreviewPosition() const;
  int16_t GetTag001F(uint16_t& v) const;
  int16_t GetTag0020(uint16_t& v) const;
  int16_t GetTag0021(uint16_t& v) const;
  int16_t GetModeBytes0033(int32_t& b0, int32_t& b1, int32_t& b2) const;
  int32_t GetTag0037() const;
  int16_t GetTag0038(uint16_t& x, uint16_t& y) const;
  int16_t GetTag0039(uint16_t& w, uint16_t& h) const;
  double GetTag003DScaled() const;
  // Tag 61 (the exposure factor) as GetTag003DScaled gives it: -1 (factor
  // unchanged) when the tag is missing or holds no readable value.
  int16_t ReadTag003DScaled(double& factor) const;
  int16_t GetTag004F(int32_t& value, int32_t flag) const;
  int16_t GetTag0069(int32_t& value) const;
  int16_t GetTag007E(int32_t& value) const;
  // Tag 80 (the colour space of one model's shots): its first value.
  int16_t GetTag0050(int32_t& value) const;
  int16_t GetLevels0200(uint16_t out[4]) const;
  // Tags 8 and 9: 0 when readable.
  int16_t GetTag0008(int32_t& value) const;
  int16_t GetTag0009(int32_t& value) const;
  // Tags 25 and 123: the value, -1 when missing.
  int32_t GetTag0019() const;
  int32_t GetTag007B() const;
  // Tag 53: two 16-bit values (sensor size in 1/512 mm).
  int16_t GetTag0035(uint16_t& a, uint16_t& b) const;
  // Tags 108, 109, 110: their first two values.
  int16_t GetTag006C(int32_t& a, int32_t& b) const;
  int16_t GetTag006D(int32_t& a, int32_t& b) const;
  int16_t GetTag006E(int32_t& a, int32_t& b) const;
  // Tag 121: its first two values; a is -1 when the tag is missing.
  int16_t GetTag0079(int32_t& a, int32_t& b) const;

  // Whether the note holds the tag: an entry with its number, readable or
  // not (an entry the lenient read left out, for a type of no known size, a
  // value too large or past the end of the file, is there too).  A getter
  // answers a missing tag with its default; for a tag that is there, its
  // failure means the value is unreadable (left out, another type, too few
  // values).
  bool HasNoteTag(uint16_t tag) const {
    return m_noteIFD.FindTagPointer(tag) != nullptr || m_noteIFD.IsTagDropped(tag);
  }

  // The tag's value as 16-bit words, as the getters take them (SHORT and
  // SSHORT values, BYTE and UNDEFINED bytes big-endian); false when it is
  // missing or unreadable.
  bool GetNoteWords(uint16_t tag, std::vector<uint16_t>& out) const { return TagWords(tag, out); }

  // --- White balance -------------------------------------------------------------
  // Gains in the form of tag 513 (red, green, green, blue words), 1.0 each
  // when the tag is missing or unreadable; always 0.
  int16_t GetWBGains0201(double& r, double& b, double& g) const;
  int16_t GetWBGainsByTag(uint16_t tag, double& r, double& b, double& g) const;
  // The same gains only as the tag holds them: -1, outputs unchanged, when
  // it is missing, holds fewer than four values or a green sum of 0.
  int16_t ReadWBGainsByTag(uint16_t tag, double& r, double& b, double& g) const;
  int16_t GetWBGains020D(double& r, double& b, double& g) const { return GetWBGainsByTag(525, r, b, g); }
  int16_t GetWBGains020E(double& r, double& b, double& g) const { return GetWBGainsByTag(526, r, b, g); }
  int16_t GetWBGains020F(double& r, double& b, double& g) const { return GetWBGainsByTag(527, r, b, g); }
  int16_t GetWBGains0210(double& r, double& b, double& g) const { return GetWBGainsByTag(528, r, b, g); }
  int16_t GetWBGains0211(double& r, double& b, double& g) const { return GetWBGainsByTag(529, r, b, g); }
  int16_t GetWBGains0212(double& r, double& b, double& g) const { return GetWBGainsByTag(530, r, b, g); }
  int16_t GetWBGains0213(double& r, double& b, double& g) const { return GetWBGainsByTag(531, r, b, g); }
  int16_t GetWBGains0214(double& r, double& b, double& g) const { return GetWBGainsByTag(532, r, b, g); }
  int16_t GetWBGains021E(double& r, double& b, double& g) const;
  // Preset gains of tags 525..532 with the colour temperature and tint the
  // note's calculator gives for them (0 and 0 when it cannot).  -1 for a
  // model that is unknown or not supported.
  int16_t GetWBPresetGainsByTag(uint16_t tag, double& r, double& b, double& g, double& kelvin, double& tint) const;
  int16_t GetWBPresetGains020D(double& r, double& b, double& g, double& kelvin, double& tint) const {
    return GetWBPresetGainsByTag(525, r, b, g, kelvin, tint);
  }
  int16_t GetWBPresetGains020E(double& r, double& b, double& g, double& kelvin, double& tint) const {
    return GetWBPresetGainsByTag(526, r, b, g, kelvin, tint);
  }
  int16_t GetWBPresetGains020F(double& r, double& b, double& g, double& kelvin, double& tint) const {
    return GetWBPresetGainsByTag(527, r, b, g, kelvin, tint);
  }
  int16_t GetWBPresetGains0210(double& r, double& b, double& g, double& kelvin, double& tint) const {
    return GetWBPresetGainsByTag(528, r, b, g, kelvin, tint);
  }
  int16_t GetWBPresetGains0211(double& r, double& b, double& g, double& kelvin, double& tint) const {
    return GetWBPresetGainsByTag(529, r, b, g, kelvin, tint);
  }
  int16_t GetWBPresetGains0212(double& r, double& b, double& g, double& kelvin, double& tint) const {
    return GetWBPresetGainsByTag(530, r, b, g, kelvin, tint);
  }
  int16_t GetWBPresetGains0213(double& r, double& b, double& g, double& kelvin, double& tint) const {
    return GetWBPresetGainsByTag(531, r, b, g, kelvin, tint);
  }
  int16_t GetWBPresetGains0214(double& r, double& b, double& g, double& kelvin, double& tint) const {
    return GetWBPresetGainsByTag(532, r, b, g, kelvin, tint);
  }
  // Tag 546; the defaults when it is missing, shorter than 18 bytes or holds
  // a factor of 0 or below.  raw (optional) receives the tag's bytes when
  // they were used, else nothing.  -1 only without an output record.
  int16_t GetWBAdjustSteps0222(_KVR_WBADJUST_STEPS* out, std::vector<uint8_t>* raw = nullptr) const;
  // The factors and steps only as tag 546 holds them: -1 (out unchanged)
  // when it is missing, not a block of bytes or shorter than 18 bytes.
  // Factors of 0 or below are given as they are.
  int16_t ReadWBAdjustSteps0222(_KVR_WBADJUST_STEPS& out) const;
  // Sets the calculator up from the tag-542 reference gains (at 5500 K, tint
  // 0) and the camera primaries of the tag-541 matrix.  True when usable.
  // Model index 1 keeps no reference gains (GetWBGains021E gives it 1.0):
  // its calculator stands on its daylight preset (tag 525) at that
  // preset's fixed light, so that a temperature and the preset of its own
  // light develop alike, as they do for the other models.
  bool SetupWBCalc(RavZWBCalc& calc) const;
  // The fixed light of model index 1's daylight preset (tag 525).
  static constexpr double kModel1DaylightKelvin = 5295.0;
  static constexpr double kModel1DaylightTint = -0.0023;
  int16_t GetTag022C(std::vector<_KVR_LIGHTSOURCE>& out) const;
  int16_t GetRecords022D(std::vector<_KVR_WBPRESET_GAIN>& out) const;

  // --- Colour --------------------------------------------------------------------
  int16_t GetMatrices0203(double m0[9], double m1[9]) const;
  int16_t GetColorMatrixList021B(int32_t& count, std::vector<std::vector<double>>& list) const;
  int16_t GetColorMatrix021C(double m[9]) const;
  // Tag 541 (camera RGB to linear sRGB) for supported models; the identity
  // for other models or a missing tag.
  int16_t GetColorMatrix021D(double m[9]) const;
  int16_t GetModeParamSets021A(std::vector<_KVR_MODEPRM_SET>& out) const;
  // The same sets, with the tag's field ids as the first list.
  int16_t GetToneCurve021A(std::vector<uint16_t>& fieldIds, std::vector<_KVR_MODEPRM_SET>& sets) const;
  // Tag 547: fine-colour point set number `set`, source and target points in
  // 1/256 units.
  int16_t GetFineColorPoints0223(int32_t set, std::vector<RavZVector3>& source,
                                 std::vector<RavZVector3>& target) const;
  static int16_t FindModeMatrix(const std::vector<_KVR_MODEPRM_SET>& sets, int32_t key,
                                const std::vector<std::vector<double>>& matrices, double out[9], int32_t& position);
  static int16_t GetMonochromeMixMatrix(int32_t modelIndex, int32_t filter, double out[9]);

  // --- Tables --------------------------------------------------------------------
  int16_t GetTag0220(_KVR_HUFFMAN_TABLE& out) const;
  int16_t GetTable0402(uint8_t out[4096]) const;
  int16_t GetDefectList(RavZPixelDefects& out) const;
  // Tags 1027, 1028 and 1030: a 32-bit element length, a 32-bit count, then
  // the elements, each returned as its own byte table.
  int16_t GetBlockArray0403(int32_t& count, std::vector<std::vector<uint8_t>>& list) const;
  int16_t GetTag0404Records(int32_t& count, std::vector<std::vector<uint8_t>>& list) const;
  int16_t GetTag0406Records(std::vector<std::vector<uint8_t>>& list) const;

  // --- Lens ----------------------------------------------------------------------
  // The note carries no lens name of its own: the text made from the lens's focal and aperture ranges.
  int16_t GetLensName(RavZString& out, bool identifier) override;
  // Lens curves and centre for an area.  The note holds no lens data this
  // parser knows, so the request always fails and changes nothing.
  int16_t GetLensData(int32_t left, int32_t top, int32_t right, int32_t bottom, RavZCurve* distortion,
                      RavZCurve* curve2, RavZCurve* curve3, double* centreX, double* centreY) const;

  // --- File ----------------------------------------------------------------------
  // End of the camera data (offset + length of IFD 2's JPEG preview).
  static int16_t GetCameraDataEnd(RavZStorage* storage, int64_t& end);
  // Reads the note IFD from DNG private data (header and IFD, offsets from
  // the block's first byte).
  int16_t ReadNoteFromPrivateData(RavZByteView bytes);

 private:
  // The tag's value as 16-bit words: SHORT/SSHORT values as read, BYTE and
  // UNDEFINED bytes taken big-endian.
  bool TagWords(uint16_t tag, std::vector<uint16_t>& out) const;
  bool TagBytes(uint16_t tag, RavZByteView& out) const;
  int16_t TagPair(uint16_t tag, int32_t& a, int32_t& b) const;
  int32_t TagValueOr(uint16_t tag, int32_t fallback) const;
};

// Registers the parser in the maker-note factory for "KORVEL" and "VERIVAZ".
void RavZTiffExifKorvelRegister();

// A new parser filled from the note in DNGPrivateData (50740), or null.
RavZTiffExifKorvel* RavZCreateKorvelMakerNoteFromDNG(const RavZTiffExif& tiff);
