// The Leaf parser: back names for real, note values from the stand-in record.
#include "RavZ/makernote/RavZTiffExifLeaf_stub.h"

#include <new>

namespace {
using LeafStub = RavZMakerNoteStubValues_stub<RavZTiffExifLeaf::StubValues>;
// Answers the note getters from a record of values looked up by the StubKey numbers, while back
// names come from this table. Each getter asks LeafStub for the record when called, and
// SetStubValues is the way to supply it. The getters with reference outputs leave them unchanged
// on failure.
constexpr const char* kLeafBacks[18] = {
    nullptr,         "Leaf DCB2",     "Leaf Volare",    "Leaf Cantare",  "Leaf CMost",    "Leaf Valeo 6",
    "Leaf Valeo 11", "Leaf Valeo 22", "Leaf Valeo 11p", "Leaf Valeo 17", nullptr,         "Leaf Aptus 17",
    "Leaf Aptus 22", "Leaf Aptus 75", "Leaf Aptus 65",  "Leaf Aptus 54S", "Leaf Aptus 65S", "Leaf Aptus 75S",
};
}  // namespace

void RavZTiffExifLeaf::SetStubValues(const StubValues* values) { LeafStub::Set(values); }

RavZTiffExif* RavZTiffExifLeaf::Dup() const { return new (std::nothrow) RavZTiffExifLeaf(*this); }

int32_t RavZTiffExifLeaf::GetModelIndex() const {
  int32_t v = -1;
  // An absent key and a stored -1 give the same answer.
  return LeafStub::Get()->Int(kModelIndex, v) ? v : -1;
}

int16_t RavZTiffExifLeaf::GetSize(int32_t& width, int32_t& height) const {
  std::vector<int32_t> v;
  // Values beyond the second are ignored; a shorter list fails before either output is written.
  if (RavZStubInts(*LeafStub::Get(), kSize, v) != 0 || v.size() < 2) return -1;
  width = v[0];
  height = v[1];
  return 0;
}

int16_t RavZTiffExifLeaf::GetActiveArea(RavZRect& out) const { return RavZStubRect(*LeafStub::Get(), kActiveArea, out); }

int64_t RavZTiffExifLeaf::GetDataOffset() const {
  int32_t v = -1;
  // The offset is fetched as a 32-bit integer and widened only on return, so its range is that of
  // int32_t.
  return LeafStub::Get()->Int(kDataOffset, v) ? v : -1;
}

int16_t RavZTiffExifLeaf::GetWBGains(double& red, double& blue) const {
  // The record holds finished gains, red first, so no neutral levels are divided here.
  double v[2];
  if (RavZStubDoubles(*LeafStub::Get(), kGains, v, 2) != 0) return -1;
  red = v[0];
  blue = v[1];
  return 0;
}

int64_t RavZTiffExifLeaf::GetPreviewOffset() const {
  int32_t v = -1;
  return LeafStub::Get()->Int(kPreview, v) ? v : -1;
}

int16_t RavZTiffExifLeaf::GetAngles(int32_t& a, int32_t& b) const {
  std::vector<int32_t> v;
  if (RavZStubInts(*LeafStub::Get(), kAngles, v) != 0 || v.size() < 2) return -1;
  a = v[0];
  b = v[1];
  return 0;
}

const char* RavZTiffExifLeaf::BackName(int32_t index) { return index >= 0 && index < 18 ? kLeafBacks[index] : nullptr; }
