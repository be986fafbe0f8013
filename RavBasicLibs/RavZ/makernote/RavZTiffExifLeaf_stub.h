// The Leaf parser (class code 160) of ".mos" files.
//
// Real: the TIFF structure, the file's byte order and the back-name table.
// Stand-in: the values of the Leaf note (keys below) answer from the
// class's record.
#pragma once

#include "RavZ/makernote/RavZTiffExifMakerStub_stub.h"

class RavZTiffExifLeaf : public RavZTiffExifMakerStub_stub {
 public:
  static constexpr int32_t kClassType = 160;
  enum StubKey : int32_t {
    kModelIndex = -1,  // the back's model index
    kSize = -2,        // width, height
    kActiveArea = -3,  // left, top, right, bottom
    kDataOffset = -4,
    kGains = -5,       // as-shot red, blue
    kPreview = -6,     // preview offset
    kAngles = -7,      // the two rotation angles a, b
  };
  struct StubValues : RavZMakerNoteStubRecord_stub {};
  static void SetStubValues(const StubValues* values);

  RavZTiffExifLeaf() = default;
  RavZTiffExifLeaf(const RavZTiffExifLeaf& other) = default;
  int32_t GetClassType() const override { return kClassType; }
  const char* GetClassTypeName() const override { return "Leaf"; }
  RavZTiffExif* Dup() const override;

  int32_t GetModelIndex() const;  // -1 when missing
  int16_t GetSize(int32_t& width, int32_t& height) const;
  int16_t GetActiveArea(RavZRect& out) const;
  int64_t GetDataOffset() const;  // -1 when missing
  int16_t GetWBGains(double& red, double& blue) const;
  int64_t GetPreviewOffset() const;
  int16_t GetAngles(int32_t& a, int32_t& b) const;
  // The camera-name text of a back index (1 to 9, 11 to 17); null otherwise.
  static const char* BackName(int32_t index);
};
