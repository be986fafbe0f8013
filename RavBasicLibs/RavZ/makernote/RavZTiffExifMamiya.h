// The Mamiya parser (class code 40) of ".mef" files.
//
// The note is a bare IFD at the start of the MakerNote value whose offsets
// count from the TIFF header, in the file's byte order.  Tags: 151 the
// packed parameter record (bytes), 153 four pairs of matrices (72 numbers,
// by rows), 156 the white level, 162 and 163 the balance setting and tint
// step, 175 four border bytes, 176 three matrices (27 numbers), 177 three
// sets of three 4096-entry 16-bit tables, 178 the white-balance calculation
// table (four numbers an entry), 179 the four channel factors, 180 the mode
// value, 181 an integer.  Numbers are taken from any numeric type.
//
// The default matrices are given nowhere: GetDefaultMatrix answers the
// identity through MamiyaDefaultMatrix_stub.
#pragma once

#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZMatrix3.h"
#include "RavZ/makernote/RavZTiffExifMakerParser.h"

class RavZTiffExifMamiya : public RavZTiffExifMakerParser {
 public:
  static constexpr int32_t kClassType = 40;
  struct _MEF_WBCALC_DATA {
    double e0, e1, e2, e3;  // red, first green, second green, blue of one white point
  };

  RavZTiffExifMamiya();
  explicit RavZTiffExifMamiya(const RavZTiffExif& plain);
  RavZTiffExifMamiya(const RavZTiffExifMamiya& other) = default;
  int32_t GetClassType() const override { return kClassType; }
  const char* GetClassTypeName() const override { return "Mamiya"; }
  RavZTiffExif* Dup() const override;
  // ColorSpace 40961: 1 gives 1, 65535 gives 2, else -1.
  int32_t GetExifColorSpace() override { return ExifColorSpaceRule(); }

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
  // The structure's end (IFDs, values, strips and sub-IFDs' strips), its
  // last byte read.
  static int16_t GetCameraDataEnd(RavZStorage* storage, int64_t& end);
};

// The maker's default matrices are given nowhere: the identity.
void MamiyaDefaultMatrix_stub(int32_t group, int32_t which, RavZMatrix3& out);
