// The Mamiya parser (class code 40) of ".mef" files.
//
// Real: the TIFF structure with its sub-IFDs, the default matrices and the
// scaling of the white-balance calculation table by the channel factors.
// Stand-in: the maker-note tags (keys are the tag numbers: 151 the packed
// parameter record as bytes, 153 four pairs of matrices as 72 values, 156
// the white level, 162 and 163 the balance setting and tint step, 175 four
// border bytes, 176 three matrices as 27 values, 177 three sets of three
// 4096-entry tables, 178 the calculation table as 4 values an entry, 179
// the four channel factors, 180 the mode value, 181 an integer) answer from
// the class's record.
#pragma once

#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/makernote/RavZTiffExifMakerStub_stub.h"

class RavZTiffExifMamiya : public RavZTiffExifMakerStub_stub {
 public:
  static constexpr int32_t kClassType = 40;
  struct _MEF_WBCALC_DATA {
    double e0, e1, e2, e3;  // red, first green, second green, blue of one white point
  };
  struct StubValues : RavZMakerNoteStubRecord_stub {};
  static void SetStubValues(const StubValues* values);

  RavZTiffExifMamiya() = default;
  RavZTiffExifMamiya(const RavZTiffExifMamiya& other) = default;
  int32_t GetClassType() const override { return kClassType; }
  const char* GetClassTypeName() const override { return "Mamiya"; }
  RavZTiffExif* Dup() const override;

  // Tag 151, at least 20 bytes.
  int16_t GetParamRecord(std::vector<uint8_t>& out) const;
  // Tag 153: group g's sRGB (0) or Adobe RGB (1) matrix; the default matrix
  // when the tag is missing or short.
  void GetMatrix(int32_t group, int32_t which, RavZMatrix3& out) const;
  static void GetDefaultMatrix(int32_t group, int32_t which, RavZMatrix3& out);
  int16_t GetTagInt(uint16_t tag, int32_t& out) const;  // 156, 162, 163, 180, 181
  int16_t GetBorders(uint8_t out[4]) const;             // 175: top, bottom, left, right
  int16_t GetMatrices176(RavZMatrix3 out[3]) const;
  // Tag 177: table t (0..2) of set s (0..2), 4096 entries.
  int16_t GetToneTable(int32_t set, int32_t table, std::vector<uint16_t>& out) const;
  // Tag 178 scaled by tag 179's per-channel factors (1.0 each when missing).
  int16_t GetWBCalcTable(RavZBufferAligned<_MEF_WBCALC_DATA, 128>& out) const;
  // The four black levels: 0.
  int16_t GetBlackLevels(uint16_t out[4]) const;
};
