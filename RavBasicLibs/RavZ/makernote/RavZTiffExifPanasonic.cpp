// The Panasonic parser: the Panasonic tags of IFD 0.
#include "RavZ/makernote/RavZTiffExifPanasonic.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/tiffexif/RavZTiffExifTag.h"

namespace {
constexpr uint8_t kPanasonicHeader[8] = {0x49, 0x49, 0x55, 0x00, 0x08, 0x00, 0x00, 0x00};
constexpr uint16_t kPanasonicJpegTag = 46;
constexpr uint16_t kPanasonicRawOffsetTag = 280;
}  // namespace

namespace {
// Guards the table below. The lookup and the setter both hold it, so a lookup cannot run while the
// vector is being replaced.
std::mutex g_panasonicTableLock;
std::vector<std::pair<std::string, int32_t>> g_panasonicTable;
}  // namespace

// Compares the whole text, case included, and returns the first match, so with duplicate texts the
// earlier entry wins. An empty table gives 0 for every model.
int32_t PanasonicModelIndex_stub(const std::string& model) {
  std::lock_guard<std::mutex> guard(g_panasonicTableLock);
  for (const auto& [text, index] : g_panasonicTable)
    if (text == model) return index;
  return 0;
}

// Replaces the table as a whole and never merges. The vector is copied, so the caller's may go
// away after the call.
void SetPanasonicModelTable_stub(const std::vector<std::pair<std::string, int32_t>>* table) {
  std::lock_guard<std::mutex> guard(g_panasonicTableLock);
  g_panasonicTable = table ? *table : std::vector<std::pair<std::string, int32_t>>{};
}

RavZTiffExif* RavZTiffExifPanasonic::Dup() const { return new (std::nothrow) RavZTiffExifPanasonic(*this); }

// The gate for the tag readers below: the tag must be in IFD 0, have value bytes and a count above
// 0. A present but empty tag therefore fails here just like a missing one; GetCoding has to tell
// the two apart itself.
bool RavZTiffExifPanasonic::IfdTag(uint16_t tag, RavZTiffExifTag& out) const {
  return GetTag(&out, 0, tag, nullptr) == 0 && out.HasValueBytes() && out.GetCount() > 0;
}

// The table may hold any number, so an index above 32 is turned into a failure: 32 passes, 33
// gives -1. Negative entries pass through unchanged.
int32_t RavZTiffExifPanasonic::GetModelIndex() const {
  const int32_t d = PanasonicModelIndex_stub(ModelText());
  return d > 32 ? -1 : d;
}

int32_t RavZTiffExifPanasonic::GetWidth() const {
  int32_t v = -1;
  return GetTagValue(2, v) == 0 ? v : -1;
}

int32_t RavZTiffExifPanasonic::GetHeight() const {
  int32_t v = -1;
  return GetTagValue(3, v) == 0 ? v : -1;
}

// Writes out only when all four tags were read. The tags run top, left, bottom, right, but the
// rectangle takes left first, so the order of the arguments matters.
int16_t RavZTiffExifPanasonic::GetValidRect(RavZRect& out) const {
  int32_t top = 0, left = 0, bottom = 0, right = 0;
  if (GetTagValue(4, top) != 0 || GetTagValue(5, left) != 0 || GetTagValue(6, bottom) != 0 ||
      GetTagValue(7, right) != 0)
    return -1;
  out = RavZRect(left, top, right, bottom);
  return 0;
}

void RavZTiffExifPanasonic::GetCropRect(RavZRect& out) const { out.SetEmpty(); }

int16_t RavZTiffExifPanasonic::GetVersion(std::string& out) const {
  RavZTiffExifTag t;
  if (!IfdTag(1, t)) return -1;
  const RavZByteView v = t.GetValueBytes();
  // The value need not end in a zero byte, so the length is passed explicitly; a value shorter
  // than four bytes is taken whole.
  out.assign(reinterpret_cast<const char*>(v.data()), std::min<size_t>(4, v.size()));
  return 0;
}

int16_t RavZTiffExifPanasonic::GetTagValue(uint16_t tag, int32_t& out) const {
  RavZTiffExifTag t;
  int32_t v = 0;
  if (!IfdTag(tag, t) || t.GetValue(v, 0) != 0) return -1;
  // Keeps the low 16 bits, so a value read as -1 becomes 65535. On failure out stays as it was.
  out = v & 0xFFFF;
  return 0;
}

int16_t RavZTiffExifPanasonic::GetTagValues(uint16_t tag, std::vector<uint16_t>& out, int32_t& bytes) const {
  RavZTiffExifTag t;
  if (!IfdTag(tag, t)) return -1;
  const uint64_t size = t.GetValueByteSize();
  // The byte count is returned as an int32_t, so a larger size is refused before out is touched.
  if (size > INT32_MAX) return -1;
  out.clear();
  for (uint32_t i = 0; i < t.GetCount(); ++i) {
    int32_t v = 0;
    // A failure here leaves the values read so far in out, so the result code decides whether they
    // count.
    if (t.GetValue(v, i) != 0) return -1;
    out.push_back(static_cast<uint16_t>(v));
  }
  // This is the size of the value as stored in the file, not twice the number of elements in out.
  bytes = static_cast<int32_t>(size);
  return 0;
}

int16_t RavZTiffExifPanasonic::GetTagBytes(uint16_t tag, std::vector<uint8_t>& out) const {
  RavZTiffExifTag t;
  if (!IfdTag(tag, t)) return -1;
  const RavZByteView v = t.GetValueBytes();
  out.assign(v.data(), v.data() + v.size());
  return 0;
}

int32_t RavZTiffExifPanasonic::GetCoding() const {
  int32_t v = 1;
  if (GetTagValue(45, v) == 0) return v;
  // A tag whose value cannot be read (none, or past the file's end) is
  // damage, not a file without one.
  RavZTiffExifTag t;
  // Asks for the tag without IfdTag's checks on the value: if it is found now, it exists but could
  // not be read above.
  if (GetTag(&t, 0, 45, nullptr) == 0) return -1;
  const RavZTiffExifIFD* ifd = ListAt(RAVZ_IFDLIST_MAIN, 0);
  return ifd && ifd->IsTagDropped(45) ? -1 : 1;
}

int64_t RavZTiffExifPanasonic::GetDataOffset() const {
  if (GetCoding() == 4) {
    int32_t v = -1;
    // Read as a long, since GetTagValue would cut an offset such as 70000 to 4464.
    if (GetTagLong(v, 0, kPanasonicRawOffsetTag) != 0 || v < 0) return -1;
    // Tag offsets count from the TIFF base. The unsigned cast keeps a base of 2 GB or more
    // positive, and the sum is made in 64 bits.
    return int64_t{static_cast<uint32_t>(GetTiffBaseOffset())} + v;
  }
  return FirstStripOffset(0);
}

int32_t RavZTiffExifPanasonic::GetPatternCode() const {
  int32_t v = 0;
  if (GetTagValue(9, v) != 0 || v < 1 || v > 4) return -1;
  return v - 1;
}

int16_t RavZTiffExifPanasonic::GetSensorSize(double& /*width*/, double& /*height*/) const {
  return -1;  // part of the model table
}

int64_t RavZTiffExifPanasonic::GetJpegOffset() const {
  RavZTiffExifTag t;
  if (GetTag(&t, 0, kPanasonicJpegTag, nullptr) != 0 || t.GetValueByteSize() == 0) return -1;
  return int64_t{static_cast<uint32_t>(GetTiffBaseOffset())} + t.GetValuePosition();
}

bool RavZTiffExifPanasonic::CheckHeader(const uint8_t* bytes, int64_t length) {
  return bytes && length >= 8 && std::memcmp(bytes, kPanasonicHeader, sizeof kPanasonicHeader) == 0;
}

int16_t RavZTiffExifPanasonic::GetCameraDataEnd(RavZStorage* storage, int64_t& end) {
  end = 0;
  if (!storage || RavZStorage::SeekTo(storage, 0, RAVZ_SEEK_SET) != 0) return -1;
  RavZTiffExifPanasonic parser;
  if (parser.Read(storage) != 0) return -1;
  int64_t last = parser.StructureEnd();
  // The data offset is a position and last is an end, hence the 1: data at 1000 needs an end of at
  // least 1001. A failed offset of -1 becomes 0 and cannot lower last.
  if (parser.GetCoding() == 4) last = std::max(last, parser.GetDataOffset() + 1);
  return EndIfReadable(storage, last, end);
}
