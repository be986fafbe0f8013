// The Phase One parser (class code 122) of Phase One TIFF files.
//
// Real: the TIFF structure.  Stand-in: the values of the Phase One block
// (keys are the block's tag numbers: 263 the three balance values, 264 and
// 265 the size, 266 to 269 left, top, width and height of the valid area,
// 271 the data offset, 540 the row-offset table position, 546 the split
// column, 547 the black table position; and the keys below) answer from the
// class's record.
#pragma once

#include "RavZ/makernote/RavZTiffExifMakerStub_stub.h"

class RavZTiffExifPhaseOne : public RavZTiffExifMakerStub_stub {
 public:
  static constexpr int32_t kClassType = 122;
  enum StubKey : int32_t {
    kHasBlock = -1,    // the file has a Phase One block (1)
    kBigEndian = -2,   // the block's byte order (1 big-endian)
  };
  // Text key 1: the block's model text.
  struct StubValues : RavZMakerNoteStubRecord_stub {};
  static void SetStubValues(const StubValues* values);

  RavZTiffExifPhaseOne() = default;
  RavZTiffExifPhaseOne(const RavZTiffExifPhaseOne& other) = default;
  int32_t GetClassType() const override { return kClassType; }
  const char* GetClassTypeName() const override { return "PhaseOne"; }
  RavZTiffExif* Dup() const override;

  bool HasPhaseOneBlock() const;
  int16_t GetSize(int32_t& width, int32_t& height) const;
  int16_t GetValidRect(RavZRect& out) const;
  int16_t GetBlockValue(uint16_t tag, int32_t& out) const;
  bool IsBlockBigEndian() const;
  // Red w0 / w1 and blue w2 / w1 of tag 263; -1 when w1 is not positive.
  int16_t GetWBAsShot(double& red, double& blue) const;
  // 1 for the model text "P21"; -1 for other models.
  int16_t GetPatternCode(int32_t& out) const;
};
