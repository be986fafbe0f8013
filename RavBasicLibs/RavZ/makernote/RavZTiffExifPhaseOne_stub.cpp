// The Phase One parser: block values from the stand-in record.
#include "RavZ/makernote/RavZTiffExifPhaseOne_stub.h"

#include <new>

namespace {
using PhaseOneStub = RavZMakerNoteStubValues_stub<RavZTiffExifPhaseOne::StubValues>;
}  // namespace

// The record is shared by the whole class, so it also changes what existing parsers answer.
void RavZTiffExifPhaseOne::SetStubValues(const StubValues* values) { PhaseOneStub::Set(values); }

RavZTiffExif* RavZTiffExifPhaseOne::Dup() const { return new (std::nothrow) RavZTiffExifPhaseOne(*this); }

// Only a recorded 1 counts as true; any other number means no block.
bool RavZTiffExifPhaseOne::HasPhaseOneBlock() const { return PhaseOneStub::Get()->Value(kHasBlock, 0) == 1; }

int16_t RavZTiffExifPhaseOne::GetSize(int32_t& width, int32_t& height) const {
  int32_t w = 0, h = 0;
  if (GetBlockValue(264, w) != 0 || GetBlockValue(265, h) != 0) return -1;
  width = w;
  height = h;
  return 0;
}

int16_t RavZTiffExifPhaseOne::GetValidRect(RavZRect& out) const {
  int32_t v[4];
  for (int i = 0; i < 4; ++i)
    if (GetBlockValue(static_cast<uint16_t>(266 + i), v[i]) != 0) return -1;
  // Right and bottom are left plus width and top plus height: left 10 and width 4000 give right
  // 4010.
  out = RavZRect(v[0], v[1], static_cast<int32_t>(int64_t{v[0]} + v[2]), static_cast<int32_t>(int64_t{v[1]} + v[3]));
  return 0;
}

// Returns the recorded number as it is for every tag. No block start is added for 271, 540 and
// 547, so the record must hold file positions there.
int16_t RavZTiffExifPhaseOne::GetBlockValue(uint16_t tag, int32_t& out) const {
  return PhaseOneStub::Get()->Int(tag, out) ? 0 : -1;
}

bool RavZTiffExifPhaseOne::IsBlockBigEndian() const { return PhaseOneStub::Get()->Value(kBigEndian, 0) == 1; }

int16_t RavZTiffExifPhaseOne::GetWBAsShot(double& red, double& blue) const {
  double w[3];
  // The negated test also refuses a NaN divisor. On failure red and blue stay unchanged.
  if (RavZStubDoubles(*PhaseOneStub::Get(), 263, w, 3) != 0 || !(w[1] > 0)) return -1;
  red = w[0] / w[1];
  blue = w[2] / w[1];
  return 0;
}

int16_t RavZTiffExifPhaseOne::GetPatternCode(int32_t& out) const {
  // The model comes from text key 1 alone; without it the method fails and does not turn to the
  // EXIF Model.
  const std::string* model = PhaseOneStub::Get()->FindText(1);
  if (!model || *model != "P21") return -1;
  out = 1;
  return 0;
}
